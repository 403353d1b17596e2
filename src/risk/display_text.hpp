// Names cut and padded to a width on the terminal and in the report's chart
// labels. Widths count characters, not bytes: a cut never falls inside a
// multi-byte UTF-8 sequence (which would leave invalid text in the
// terminal and in report.html) nor between a letter and the combining
// marks that follow it, which take no column of their own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace creditsim::analysis {

// The columns `text` takes: its characters, each with its combining marks.
std::size_t TextWidth(std::string_view text);

// `text` when it fits in `width` columns, else its first `width - 1`
// characters and "~".
std::string ShortenText(std::string_view text, std::size_t width);

// The same, keeping the end ("~" and the last `width - 1` characters): the
// end of a path names the file.
std::string ShortenTextKeepingEnd(std::string_view text, std::size_t width);

// `text` with spaces after it up to `width` columns.
std::string PadText(std::string_view text, std::size_t width);

}  // namespace creditsim::analysis
