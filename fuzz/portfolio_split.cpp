/*
 * Splits one fuzz input into named files. SplitPortfolioInput scans the input line by line; each
 * separator line closes the running section, hands it to Keep, and names the next section. Keep
 * drops names that are not plain, replaces the content of a repeated name, and ignores new names
 * once kMaxPortfolioFiles are held.
 */
#include "portfolio_split.hpp"

#include <algorithm>

namespace creditsim::fuzz {
namespace {

bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name.size() > 64 || name == "." || name == "..") return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
  });
}

void Keep(std::vector<PortfolioFile>& files, std::string_view name, std::string_view content) {
  if (!IsPlainFileName(name)) return;
  auto same = std::find_if(files.begin(), files.end(), [&](const PortfolioFile& f) { return f.first == name; });
  if (same != files.end()) {
    same->second = content;
  } else if (files.size() < kMaxPortfolioFiles) {
    files.emplace_back(name, content);
  }
}

}  // namespace

std::vector<PortfolioFile> SplitPortfolioInput(std::string_view text) {
  std::vector<PortfolioFile> files;
  std::string_view name = "portfolio.toml";
  std::size_t sectionStart = 0;
  std::size_t lineStart = 0;
  while (lineStart < text.size()) {
    std::size_t lineEnd = text.find('\n', lineStart);
    const std::size_t next = lineEnd == std::string_view::npos ? text.size() : lineEnd + 1;
    if (lineEnd == std::string_view::npos) lineEnd = text.size();
    const std::string_view line = text.substr(lineStart, lineEnd - lineStart);
    if (line.starts_with(kSectionSeparator)) {
      // The content stops before the separator line, so an input that begins with a separator
      // yields an empty portfolio.toml.
      Keep(files, name, text.substr(sectionStart, lineStart - sectionStart));
      name = line.substr(kSectionSeparator.size());
      // Strips the carriage return of a CRLF separator line; otherwise IsPlainFileName would
      // reject the name.
      if (name.ends_with('\r')) name.remove_suffix(1);
      sectionStart = next;
    }
    lineStart = next;
  }
  // The last section runs to the end of the text, with or without a trailing newline.
  Keep(files, name, text.substr(sectionStart));
  return files;
}

}  // namespace creditsim::fuzz
