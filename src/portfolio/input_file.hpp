// What the loader accepts as an input file, checked before a byte is read:
// a regular file (a FIFO, a device such as /dev/zero or a directory would
// hang the reader or fail without naming the file) of bounded size, so that
// a wrong path cannot exhaust memory. And the text it holds: UTF-8, which
// every output (JSON, HTML) must carry.
//
// An input may also be a text a program holds in memory (the Python package
// writes its DataFrames as CSV text): it is read by the same readers, with
// the same checks, and named in problems by the name it was given under.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "portfolio/input_problems.hpp"

namespace creditsim::analysis {

inline constexpr std::uintmax_t kMaxSettingsFileBytes = std::uintmax_t{1} << 20;  // 1 MiB
inline constexpr std::uintmax_t kMaxTableFileBytes = std::uintmax_t{2} << 30;     // 2 GiB

// One input: a file, or a text held in memory.
struct InputFile {
  std::string name;                   // the file's path, or the name the text was given under
  bool inMemory = false;
  const std::string* text = nullptr;  // in memory: the text, null when none was given under `name`

  static InputFile OnDisk(std::string path) { return {std::move(path), false, nullptr}; }
  static InputFile Held(std::string name, const std::string* text) { return {std::move(name), true, text}; }
};

// True when the input can be read: a regular file, or a text that was
// given, of at most `maxBytes`; otherwise records why not and returns false.
bool CheckInputFile(const InputFile& file, std::uintmax_t maxBytes, InputProblems& problems);

// The offset of the first byte that does not belong to well-formed UTF-8
// (overlong forms, surrogates and code points above U+10FFFF included).
std::optional<std::size_t> FirstInvalidUtf8(std::string_view text);

// A size for a message: "512 bytes", "3.2 MB", "8.59 GB", "6.44 TB".
std::string DescribeBytes(double bytes);

// "out of memory while reading the file (it is N bytes)", for a reader
// that ran out of memory on `file`.
std::string OutOfMemoryWhileReading(const InputFile& file);

}  // namespace creditsim::analysis
