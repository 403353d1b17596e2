// Every numeric option of every command is read here, one way: the whole
// text must be a number (no leading or trailing spaces or junk, not empty),
// finite, held by a double as a normal number or zero, and within the
// option's range. A refusal names the option and quotes its text, and exits
// with status 2 through CLI11's parse errors like any other bad option.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace creditsim::cli {

// The ranges of the options several commands share.
inline constexpr std::int64_t kMaxScenarioCount = 2147483647;  // a scenario count is an int32
inline constexpr std::int64_t kMaxTailCount = 32767;           // a tail size is an int16
inline constexpr std::int64_t kMaxSeed = 4294967295;           // a seed is a uint32
inline constexpr std::int64_t kMaxShardCount = 4096;
inline constexpr std::int64_t kMaxThreadCount = 1024;

// Why a text is not a value of an option ("not a number", ...).
struct NumberTextError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A whole number from `low` to `high`: decimal digits with an optional sign,
// or a decimal with an exponent that is exactly whole (1e6, 2.5e3; not
// 1.5, nor 1.0000000001e9). Throws NumberTextError.
std::int64_t ReadWholeNumber(std::string_view text, std::int64_t low, std::int64_t high);

// A finite decimal number (optionally with a sign and an exponent), rounded
// to the nearest double, which must be normal or zero: a text beyond the
// doubles or below their normal range names no usable value. Throws
// NumberTextError.
double ReadRealNumber(std::string_view text);

// The message of a refused option text: `--flag "text": why`, the text as a
// short printable excerpt.
std::string NumberOptionMessage(const std::string& flag, std::string_view text, const std::string& why);

namespace detail {

template <typename T>
struct OptionValue {
  using type = T;
};
template <typename T>
struct OptionValue<std::optional<T>> {
  using type = T;
};

// Reads through `read`, turning its refusal into CLI11's validation error,
// which names the option and ends the parse with status 2.
template <typename Read>
auto ReadOptionText(const std::string& flag, const std::string& text, Read read) {
  try {
    return read(text);
  } catch (const NumberTextError& e) {
    throw CLI::ValidationError(NumberOptionMessage(flag, text, e.what()));
  }
}

}  // namespace detail

// `flag` on `command` as a whole-number option from `low` to `high` into
// `target` (an integer, or an optional one left empty when not given).
template <typename Target>
CLI::Option* AddWholeOption(CLI::App& command, const std::string& flag, Target& target, std::int64_t low,
                            std::int64_t high, const std::string& help) {
  using Value = typename detail::OptionValue<Target>::type;
  return command
      .add_option_function<std::string>(
          flag,
          [&target, flag, low, high](const std::string& text) {
            target = static_cast<Value>(detail::ReadOptionText(
                flag, text, [&](const std::string& t) { return ReadWholeNumber(t, low, high); }));
          },
          help)
      ->type_name("INT");
}

// `flag` on `command` as a real-number option into `target`; the range is
// the library's to check, where the value meets the rest of the run.
CLI::Option* AddRealOption(CLI::App& command, const std::string& flag, std::optional<double>& target,
                           const std::string& help);

}  // namespace creditsim::cli
