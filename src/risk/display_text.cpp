#include "risk/display_text.hpp"

#include <cstdint>
#include <vector>

namespace creditsim::analysis {
namespace {

struct Decoded {
  std::uint32_t codePoint;
  std::size_t length;
};

// The code point at `text[at]`. A byte that does not start a well-formed
// sequence counts as a character of its own, so that text from a caller
// that skipped the loader's UTF-8 check is still cut between bytes it
// cannot make worse.
Decoded DecodeAt(std::string_view text, std::size_t at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  const std::size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
  if (length <= 1 || at + length > text.size()) return {byte, 1};
  std::uint32_t codePoint = byte & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return {byte, 1};
    codePoint = (codePoint << 6) | (next & 0x3F);
  }
  return {codePoint, length};
}

// Marks drawn on the character before them: the combining diacritical
// blocks, the zero-width joiner and the variation selectors.
bool JoinsPrevious(std::uint32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
         (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F) || (c >= 0xFE00 && c <= 0xFE0F) ||
         c == 0x200D;
}

// The byte offset where each character starts, and the text's size last.
std::vector<std::size_t> CharacterStarts(std::string_view text) {
  std::vector<std::size_t> starts;
  for (std::size_t at = 0; at < text.size();) {
    const Decoded decoded = DecodeAt(text, at);
    if (starts.empty() || !JoinsPrevious(decoded.codePoint)) starts.push_back(at);
    at += decoded.length;
  }
  starts.push_back(text.size());
  return starts;
}

}  // namespace

std::size_t TextWidth(std::string_view text) { return CharacterStarts(text).size() - 1; }

std::string ShortenText(std::string_view text, std::size_t width) {
  const std::vector<std::size_t> starts = CharacterStarts(text);
  if (starts.size() - 1 <= width) return std::string(text);
  if (width == 0) return "";
  return std::string(text.substr(0, starts[width - 1])) + "~";
}

std::string ShortenTextKeepingEnd(std::string_view text, std::size_t width) {
  const std::vector<std::size_t> starts = CharacterStarts(text);
  const std::size_t characters = starts.size() - 1;
  if (characters <= width) return std::string(text);
  if (width == 0) return "";
  return "~" + std::string(text.substr(starts[characters - (width - 1)]));
}

std::string PadText(std::string_view text, std::size_t width) {
  const std::size_t used = TextWidth(text);
  return std::string(text) + std::string(used < width ? width - used : 0, ' ');
}

}  // namespace creditsim::analysis
