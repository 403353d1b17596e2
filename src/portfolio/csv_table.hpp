// Reading the portfolio's CSV tables. Tables with fixed columns go through
// fccp's io::CSVReader, which finds the columns by header name in any order
// and ignores extra ones; tables whose columns are data (a correlation
// matrix keyed by issuer id, a spread curve keyed by tenor) go through its
// io::LineReader and a plain comma split. Both skip blank lines and lines
// starting with '#', and keep the file line of every row for the messages.
#pragma once

#include <array>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

// fccp copies file names with strncpy into a fixed buffer, which GCC's
// truncation check flags inside the header; the copy is bounded and safe.
// clang has no such check (and warns about the unknown option).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-truncation"
#include <csv.h>
#pragma GCC diagnostic pop
#else
#include <csv.h>
#endif

#include "portfolio/input_file.hpp"
#include "portfolio/input_problems.hpp"

namespace creditsim::analysis {

struct CsvRow {
  std::size_t line = 0;
  std::vector<std::string> fields;  // in the caller's column order
  std::vector<bool> present;        // false: the column is absent from the file
};

struct CsvColumn {
  const char* name;
  bool required;
};

namespace detail {
void ReportCsvError(const io::error::base& error, const std::string& file, std::size_t line,
                    InputProblems& problems);
// Anything else a reader throws: out of memory, an I/O error.
void ReportReadFailure(const std::exception& error, const InputFile& file, std::size_t line,
                       InputProblems& problems);
// A reader of fccp's (io::CSVReader, io::LineReader) over the file or the
// text held in memory.
template <typename Reader>
std::unique_ptr<Reader> OpenReader(const InputFile& file) {
  if (!file.inMemory) return std::make_unique<Reader>(file.name);
  return std::make_unique<Reader>(file.name, file.text->data(), file.text->data() + file.text->size());
}
// The header line of a table whose required columns are not all there
// (`missing` names them), said once: when the line is split by semicolons
// or tabs, as spreadsheets in some locales export CSV, that is the one
// cause and the hint is the separator; otherwise each missing column, with
// the header name it was probably meant as.
void ReportMissingColumns(const InputFile& file, std::size_t headerLine, const std::vector<std::string>& missing,
                          InputProblems& problems);
// The separator a header line seems to use instead of commas (';' or a
// tab), when splitting it by that gives more than one column.
std::optional<char> ForeignSeparator(const std::string& header);
// A problem for the first field of `row` that is not UTF-8 text or holds a
// control character, if any, so that every later printer of a name (the
// terminal, report.html) is safe; `names` names the fields in the row's
// order.
void CheckRowText(const CsvRow& row, const std::vector<std::string>& names, const std::string& file,
                  InputProblems& problems);
}  // namespace detail

// Reads a table with the given columns. A missing required column, an
// unreadable file (not a regular file, larger than kMaxTableFileBytes), a
// malformed row or a field that is not UTF-8 or holds a control character
// becomes a problem; rows that parse are returned even when other rows did
// not.
template <std::size_t Count>
std::vector<CsvRow> ReadCsvTable(const InputFile& file, const std::array<CsvColumn, Count>& columns,
                                 InputProblems& problems) {
  using Reader = io::CSVReader<Count, io::trim_chars<' ', '\t'>, io::double_quote_escape<',', '"'>,
                               io::throw_on_overflow, io::single_and_empty_line_comment<'#'>>;
  std::vector<CsvRow> rows;
  const std::string& path = file.name;
  if (!CheckInputFile(file, kMaxTableFileBytes, problems)) return rows;
  std::size_t line = 0;
  try {
    const std::unique_ptr<Reader> opened = detail::OpenReader<Reader>(file);
    Reader& reader = *opened;
    std::apply([&](const auto&... column) {
      reader.read_header(io::ignore_extra_column | io::ignore_missing_column, column.name...);
    }, columns);
    const std::size_t headerLine = reader.get_file_line();
    std::vector<bool> present(Count);
    std::vector<std::string> missing;
    for (std::size_t c = 0; c < Count; ++c) {
      present[c] = reader.has_column(columns[c].name);
      if (!present[c] && columns[c].required) missing.emplace_back(columns[c].name);
    }
    if (!missing.empty()) {
      detail::ReportMissingColumns(file, headerLine, missing, problems);
      return rows;
    }
    std::vector<std::string> names;
    for (const CsvColumn& column : columns) names.emplace_back(column.name);
    for (;;) {
      std::array<char*, Count> cells{};
      try {
        const bool more = std::apply([&](auto&... cell) { return reader.read_row(cell...); }, cells);
        if (!more) break;
      } catch (const io::error::base& error) {
        detail::ReportCsvError(error, path, reader.get_file_line(), problems);
        continue;
      }
      line = reader.get_file_line();
      CsvRow row{line, std::vector<std::string>(Count), present};
      for (std::size_t c = 0; c < Count; ++c) row.fields[c] = cells[c] ? cells[c] : "";
      detail::CheckRowText(row, names, path, problems);
      rows.push_back(std::move(row));
    }
  } catch (const io::error::base& error) {
    detail::ReportCsvError(error, path, 0, problems);
  } catch (const std::exception& error) {
    detail::ReportReadFailure(error, file, line, problems);
  }
  return rows;
}

// A table whose header names are data: every row as its trimmed fields,
// the header first. Quotes are not interpreted. The file is checked as by
// ReadCsvTable.
struct WideTable {
  std::vector<std::string> header;  // empty when the file has none or it is unusable (a problem says why)
  std::size_t headerLine = 0;
  std::vector<CsvRow> rows;
};
WideTable ReadWideTable(const InputFile& file, InputProblems& problems);

}  // namespace creditsim::analysis
