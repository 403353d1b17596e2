/*
 * Checks an input before it is read, whether a file on disk or a text held in memory, and provides
 * the UTF-8 test and size wording that messages use. CheckInputFile records at most one problem
 * per input and returns false when it does. FirstInvalidUtf8 walks whole characters and reports
 * where the first bad one starts. Size writes limits in exact binary units, while DescribeBytes
 * writes measured sizes in rounded decimal units.
 */
#include "portfolio/input_file.hpp"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace creditsim::analysis {
namespace fs = std::filesystem;
namespace {

std::string Size(std::uintmax_t bytes) {
  if (bytes >= (std::uintmax_t{1} << 30) && bytes % (std::uintmax_t{1} << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
  if (bytes >= (std::uintmax_t{1} << 20) && bytes % (std::uintmax_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

bool CheckInputFile(const InputFile& file, std::uintmax_t maxBytes, InputProblems& problems) {
  const std::string& path = file.name;
  if (file.inMemory) {
    if (!file.text) {
      problems.Add(path, 0, "no table was given under this name");
      return false;
    }
    if (file.text->size() > maxBytes) {
      problems.Add(path, 0, "the text is " + std::to_string(file.text->size()) + " bytes, more than the limit of " +
                                Size(maxBytes));
      return false;
    }
    return true;
  }
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  // fs::status follows links, so a link to a regular file passes. A status that could not be read
  // also fails exists(), with the system's reason when there is one.
  if (!fs::exists(status)) {
    problems.Add(path, 0, "cannot open the file (" + (error ? error.message() : "no such file") + ")");
    return false;
  }
  if (!fs::is_regular_file(status)) {
    problems.Add(path, 0, "not a regular file");
    return false;
  }
  const std::uintmax_t size = fs::file_size(path, error);
  if (error) {
    problems.Add(path, 0, "cannot read the file (" + error.message() + ")");
    return false;
  }
  if (size > maxBytes) {
    problems.Add(path, 0, "the file is " + std::to_string(size) + " bytes, more than the limit of " + Size(maxBytes));
    return false;
  }
  return true;
}

std::optional<std::size_t> FirstInvalidUtf8(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead < 0x80) length = 1;
    else if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead == 0xE0) length = 3, low = 0xA0;
    else if (lead >= 0xE1 && lead <= 0xEC) length = 3;
    else if (lead == 0xED) length = 3, high = 0x9F;  // no surrogates
    else if (lead >= 0xEE && lead <= 0xEF) length = 3;
    else if (lead == 0xF0) length = 4, low = 0x90;
    else if (lead >= 0xF1 && lead <= 0xF3) length = 4;
    else if (lead == 0xF4) length = 4, high = 0x8F;  // up to U+10FFFF
    else return i;
    // A sequence cut off by the end of the text is reported at its lead byte, like any other bad
    // sequence. The returned offset is therefore always where a character starts.
    if (i + length > text.size()) return i;
    for (std::size_t k = 1; k < length; ++k) {
      const unsigned char next = byte(i + k);
      // Only the second byte has a range that depends on the lead byte, which refuses overlong
      // forms, surrogates and values past the top. Later bytes just need to be continuation bytes.
      if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return i;
    }
    i += length;
  }
  return std::nullopt;
}

std::string DescribeBytes(double bytes) {
  char text[32];
  if (bytes < 1e3) {
    std::snprintf(text, sizeof text, "%.0f bytes", bytes);
  } else if (bytes < 1e6) {
    std::snprintf(text, sizeof text, "%.3g kB", bytes / 1e3);
  } else if (bytes < 1e9) {
    std::snprintf(text, sizeof text, "%.3g MB", bytes / 1e6);
  } else if (bytes < 1e12) {
    std::snprintf(text, sizeof text, "%.3g GB", bytes / 1e9);
  } else {
    std::snprintf(text, sizeof text, "%.3g TB", bytes / 1e12);
  }
  return text;
}

std::string OutOfMemoryWhileReading(const InputFile& file) {
  std::error_code error;
  // A text held in memory counts as 0 bytes when none was given. The error is set only by
  // file_size, and when it is, the size is left out of the message.
  const std::uintmax_t size = file.inMemory ? (file.text ? file.text->size() : 0) : fs::file_size(file.name, error);
  return "out of memory while reading the file" +
         (error ? std::string() : " (it is " + DescribeBytes(static_cast<double>(size)) + ")");
}

}  // namespace creditsim::analysis
