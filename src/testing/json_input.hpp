// Reading a JSON input file that may be anything a user or a fuzzer can
// give: a directory, a device, megabytes of brackets, duplicate keys,
// numbers beyond a double, bytes that are not UTF-8. Every refusal is an
// InputError whose message names the line or the key, quoting at most a
// short excerpt of the input.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace creditsim::cases {

// Bad input: the message says what is wrong (the caller adds the file).
struct InputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Arrays and objects nested deeper than this are refused; a case needs two.
inline constexpr int kMaxJsonDepth = 64;
// Input files are read whole; larger ones are refused.
inline constexpr std::uint64_t kMaxInputFileBytes = std::uint64_t{2} << 30;

// The whole content of a regular file or a pipe. Refuses a directory, a
// device and a file over kMaxInputFileBytes.
std::string ReadInputFile(const std::string& path);

// Parses one JSON document. Refuses nesting deeper than kMaxJsonDepth and a
// key given twice in one object; a syntax error or a number that does not
// fit a double is reported with its line and the key it belongs to.
nlohmann::json ParseJsonDocument(std::string_view text);

// ReadInputFile, then ParseJsonDocument.
nlohmann::json ReadJsonFile(const std::string& path);

// Reads a JSON number or one of the strings "NaN", "Infinity", "-Infinity"
// that testing/json_numbers.hpp writes; throws std::invalid_argument with a
// description otherwise.
double ReadJsonDouble(const nlohmann::json& value);

}  // namespace creditsim::cases
