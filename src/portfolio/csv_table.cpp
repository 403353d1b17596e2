/*
 * Provides shared CSV helpers. They turn reader exceptions into problems, explain headers written
 * with semicolons or tabs, suggest near misses for missing columns, and reject fields that are not
 * UTF-8 or that hold control characters. ReadWideTable reads tables whose columns are not fixed in
 * advance: it splits lines on commas itself, takes the first line that is not skipped as the
 * header, and drops rows whose field count differs from the header's. Problems are recorded rather
 * than thrown, so a partial table is still returned.
 */
#include "portfolio/csv_table.hpp"

#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

#include "portfolio/near_miss.hpp"

namespace creditsim::analysis {
namespace {

// Lines that are empty, blank, or whose first non-blank character is '#' are skipped; '#' marks a
// comment line.
bool IsSkippedLine(const char* line) {
  while (*line == ' ' || *line == '\t' || *line == '\r') ++line;
  return *line == '\0' || *line == '#';
}

std::string OneColumnHeader(const std::string& header, char separator) {
  return "the header '" + header + "' is read as one column, since its names are separated by " +
         (separator == ';' ? "semicolons" : "tabs") +
         ": columns must be separated by commas (save the sheet as comma-separated CSV)";
}

}  // namespace

namespace detail {

void ReportCsvError(const io::error::base& error, const std::string& file, std::size_t line,
                    InputProblems& problems) {
  if (dynamic_cast<const io::error::can_not_open_file*>(&error)) {
    problems.Add(file, 0, "cannot open the file");
  } else if (dynamic_cast<const io::error::too_few_columns*>(&error)) {
    problems.Add(file, line, "too few fields for the header's columns");
  } else if (dynamic_cast<const io::error::too_many_columns*>(&error)) {
    problems.Add(file, line, "more fields than the header has columns");
  } else if (dynamic_cast<const io::error::header_missing*>(&error)) {
    problems.Add(file, 0, "the file is empty: a header line is needed");
  } else if (dynamic_cast<const io::error::duplicated_column_in_header*>(&error)) {
    // A line of 0 becomes 1, so the duplicate is tied to a line rather than to the whole file.
    problems.Add(file, line > 0 ? line : 1, "a column appears twice in the header");
  } else {
    problems.Add(file, line, error.what());
  }
}

void ReportReadFailure(const std::exception& error, const InputFile& file, std::size_t line,
                       InputProblems& problems) {
  // Running out of memory gets its own message in place of the generic read failure.
  if (dynamic_cast<const std::bad_alloc*>(&error)) {
    problems.Add(file.name, line, OutOfMemoryWhileReading(file));
  } else {
    problems.Add(file.name, line, std::string("cannot read the file (") + error.what() + ")");
  }
}

// "id;name" gives ';', while "id,name;" does not, since nothing but separators follows the ';'.
// Semicolons are tested before tabs, so a header with both is reported as using semicolons.
std::optional<char> ForeignSeparator(const std::string& header) {
  for (char separator : {';', '\t'}) {
    const auto at = header.find(separator);
    // A separator between two names, not one at an end that trimming left.
    if (at != std::string::npos && at > 0 && header.find_first_not_of(" \t;", at) != std::string::npos) {
      return separator;
    }
  }
  return std::nullopt;
}

namespace {

// The header line as the file holds it (trimmed), or nothing when it cannot
// be read again.
std::optional<std::string> HeaderText(const InputFile& file, std::size_t headerLine) {
  try {
    const std::unique_ptr<io::LineReader> reader = OpenReader<io::LineReader>(file);
    while (const char* line = reader->next_line()) {
      // A headerLine of 0 means the line is not known, so the first line that is not skipped is
      // taken as the header.
      if (reader->get_file_line() == headerLine || (headerLine == 0 && !IsSkippedLine(line))) {
        std::string text(line);
        const auto begin = text.find_first_not_of(" \t\r");
        const auto end = text.find_last_not_of(" \t\r");
        // A header that is all blanks gives an empty string rather than nothing.
        return begin == std::string::npos ? "" : text.substr(begin, end - begin + 1);
      }
    }
  } catch (const std::exception&) {
  }
  // Any failure to reopen the file leads here; missing columns are then still reported, just
  // without suggestions.
  return std::nullopt;
}

// Splits on commas, semicolons and tabs alike, so near misses are found whatever separator the
// file used. Spaces and quotes are stripped, so `"id", "name"` gives id and name.
std::vector<std::string> SplitHeader(const std::string& header) {
  std::vector<std::string> names;
  std::size_t start = 0;
  for (;;) {
    const auto end = header.find_first_of(",;\t", start);
    std::string name = header.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const auto first = name.find_first_not_of(" \"");
    const auto last = name.find_last_not_of(" \"");
    names.push_back(first == std::string::npos ? "" : name.substr(first, last - first + 1));
    if (end == std::string::npos) return names;
    start = end + 1;
  }
}

}  // namespace

void ReportMissingColumns(const InputFile& file, std::size_t headerLine, const std::vector<std::string>& missing,
                          InputProblems& problems) {
  const std::optional<std::string> header = HeaderText(file, headerLine);
  if (header) {
    // A foreign separator explains every missing column at once, so it is reported as one problem
    // instead of one per column.
    if (const auto separator = ForeignSeparator(*header)) {
      problems.Add(file.name, headerLine, OneColumnHeader(*header, *separator));
      return;
    }
  }
  const std::vector<std::string> names = header ? SplitHeader(*header) : std::vector<std::string>{};
  for (const std::string& column : missing) {
    std::string what = "missing column '" + column + "'";
    if (const auto meant = NearMiss(column, names)) what += " (the header has '" + *meant + "')";
    problems.Add(file.name, headerLine, what);
  }
}

namespace {

// The first control character in UTF-8 `text`, as its code point and byte
// offset: C0 (tab included: a field holds no layout of its own), DEL, and
// C1, which some terminals also take as commands.
std::optional<std::pair<unsigned, std::size_t>> FirstControlCharacter(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // Single bytes cover C0 (tab included) and DEL.
    if (byte < 0x20 || byte == 0x7F) return std::pair{unsigned{byte}, i};
    const unsigned next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0u;
    // In UTF-8, C1 characters are the byte pairs C2 80 to C2 9F; the second byte is the code
    // point, so C2 9B gives U+009B. The offset reported is that of the C2 byte.
    if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) return std::pair{next, i};
  }
  return std::nullopt;
}

}  // namespace

void CheckRowText(const CsvRow& row, const std::vector<std::string>& names, const std::string& file,
                  InputProblems& problems) {
  for (std::size_t c = 0; c < row.fields.size(); ++c) {
    const std::string& field = row.fields[c];
    const auto offset = FirstInvalidUtf8(field);
    // Control characters are only looked for in valid UTF-8, so the C2 test always reads a
    // well-formed pair.
    const auto control = offset ? std::nullopt : FirstControlCharacter(field);
    if (!offset && !control) continue;
    // A header name is shown only if it is itself valid, printable text; otherwise the column is
    // given by its 1-based number.
    const bool named = c < names.size() && !FirstInvalidUtf8(names[c]) && !FirstControlCharacter(names[c]);
    const std::string column = "column " + (named ? "'" + names[c] + "'" : std::to_string(c + 1));
    char what[80];
    if (offset) {
      std::snprintf(what, sizeof what, " is not UTF-8 text (byte 0x%02X at position %zu)",
                    static_cast<unsigned char>(field[*offset]), *offset + 1);
    } else {
      // Printed raw, a name with an escape sequence would rewrite the
      // terminal and every report that shows it.
      std::snprintf(what, sizeof what, " holds a control character (U+%04X at position %zu)", control->first,
                    control->second + 1);
    }
    problems.Add(file, row.line, column + what);
    // Only the first bad field in a row is reported.
    return;
  }
}

}  // namespace detail

namespace {

std::string Trim(const std::string& text) {
  const auto begin = text.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return "";
  const auto end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

// No quoting is recognised, so every comma splits a field, and a trailing comma adds an empty last
// field: "a,b," gives "a", "b" and "".
std::vector<std::string> SplitFields(const char* line) {
  std::vector<std::string> fields;
  const char* start = line;
  for (const char* p = line;; ++p) {
    if (*p == ',' || *p == '\0') {
      fields.push_back(Trim(std::string(start, p)));
      if (*p == '\0') break;
      start = p + 1;
    }
  }
  return fields;
}


}  // namespace

WideTable ReadWideTable(const InputFile& file, InputProblems& problems) {
  WideTable table;
  const std::string& path = file.name;
  // An oversized or unreadable file is refused before any parsing, and an empty table is returned.
  if (!CheckInputFile(file, kMaxTableFileBytes, problems)) return table;
  std::size_t lineNumber = 0;
  try {
    const std::unique_ptr<io::LineReader> opened = detail::OpenReader<io::LineReader>(file);
    io::LineReader& reader = *opened;
    while (const char* line = reader.next_line()) {
      lineNumber = reader.get_file_line();
      if (IsSkippedLine(line)) continue;
      std::vector<std::string> fields = SplitFields(line);
      if (table.header.empty()) {
        // Only a header that split into a single field is tested; one with commas is taken as it
        // stands. "id;a;b" stops the read with a single problem.
        if (const auto separator = detail::ForeignSeparator(fields.size() == 1 ? fields[0] : "")) {
          // Every row would be one field too: the header says it once.
          problems.Add(path, lineNumber, OneColumnHeader(fields[0], *separator));
          return table;
        }
        // No names are passed, so a bad header field is named by its column number. The header is
        // kept even when this reports a problem.
        detail::CheckRowText(CsvRow{lineNumber, fields, {}}, {}, path, problems);
        table.header = std::move(fields);
        table.headerLine = reader.get_file_line();
        continue;
      }
      // A row with the wrong field count is reported and dropped, and reading continues.
      if (fields.size() != table.header.size()) {
        problems.Add(path, reader.get_file_line(),
                     std::to_string(fields.size()) + " fields where the header has " +
                         std::to_string(table.header.size()));
        continue;
      }
      table.rows.push_back(CsvRow{reader.get_file_line(), std::move(fields), {}});
      // The row is stored before its text is checked, so a row with bad text is kept; callers
      // compare problem counts to decide whether to use it.
      detail::CheckRowText(table.rows.back(), table.header, path, problems);
    }
    // Reached when every line was blank or a comment.
    if (table.header.empty()) problems.Add(path, 0, "the file is empty: a header line is needed");
  } catch (const io::error::base& error) {
    detail::ReportCsvError(error, path, 0, problems);
  } catch (const std::exception& error) {
    detail::ReportReadFailure(error, file, lineNumber, problems);
  }
  return table;
}

}  // namespace creditsim::analysis
