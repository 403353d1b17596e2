#include "portfolio/input_problems.hpp"

#include <cstdio>
#include <string_view>

#include "creditsim/portfolio.hpp"
#include "portfolio/input_file.hpp"

namespace creditsim::analysis {

namespace {

// Messages quote the cells they are about. A cell may be 5000 digits long
// or hold bytes a terminal would take as commands or a mess: the quote is
// shortened, and control characters and bytes that are not UTF-8 are
// shown as \xNN.
constexpr std::size_t kLongestDescription = 300;

std::string Escaped(unsigned char byte) {
  char text[8];
  std::snprintf(text, sizeof text, "\\x%02X", byte);
  return text;
}

std::string Printable(const std::string& what, std::size_t longest = kLongestDescription) {
  std::string text;
  std::size_t i = 0;
  while (i < what.size() && text.size() < longest) {
    // A character is at most 4 bytes: looking further is not needed.
    const std::string_view rest = std::string_view(what).substr(i, 4);
    const std::size_t valid = FirstInvalidUtf8(rest).value_or(rest.size());
    if (valid == 0) {
      text += Escaped(static_cast<unsigned char>(what[i++]));
      continue;
    }
    // One whole character (1 to 4 bytes) of the valid stretch.
    std::size_t length = 1;
    while (length < valid && (static_cast<unsigned char>(rest[length]) & 0xC0) == 0x80) ++length;
    const auto byte = static_cast<unsigned char>(rest[0]);
    text += byte < 0x20 || byte == 0x7F ? Escaped(byte) : std::string(rest.substr(0, length));
    i += length;
  }
  if (i < what.size()) text += "... (cut)";
  return text;
}

}  // namespace

std::string InputProblems::Where(const std::string& file, std::size_t line, const std::string& what) const {
  if (const auto numbering = numbering_.find(file); numbering != numbering_.end()) {
    line = numbering->second == LineNumbering::kRowsAfterHeader && line > 1 ? line - 1 : 0;
  }
  const std::string where = Printable(file, std::string::npos);
  return line > 0 ? where + ":" + std::to_string(line) + ": " + Printable(what) : where + ": " + Printable(what);
}

void InputProblems::Add(const std::string& file, std::size_t line, const std::string& what) {
  messages_.push_back(Where(file, line, what));
}

void InputProblems::Warn(const std::string& file, std::size_t line, const std::string& what) {
  warnings_.push_back(Where(file, line, what));
}

void InputProblems::ThrowIfAny() const {
  if (messages_.empty()) return;
  std::string text = messages_.size() == 1 ? "invalid portfolio:"
                                           : "invalid portfolio (" + std::to_string(messages_.size()) + " problems):";
  for (const std::string& message : messages_) text += "\n  " + message;
  throw AnalysisError(AnalysisError::Kind::kBadInput, text, messages_);
}

}  // namespace creditsim::analysis
