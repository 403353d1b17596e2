/*
 * Reads issuers.csv row by row into issuers in file order. It fills index with each accepted id's
 * position and lines with that issuer's row line, keeping both parallel to the returned vector.
 */
#include "portfolio/issuer_table.hpp"

#include "portfolio/csv_table.hpp"
#include "portfolio/field_values.hpp"

namespace creditsim::analysis {
namespace {

enum IssuerColumn { kId, kRating, kSector };
constexpr std::array<CsvColumn, 3> kIssuerColumns = {{{"id", true}, {"rating", true}, {"sector", false}}};
// Issuer positions are 16-bit in the simulation.
constexpr std::size_t kMaxIssuers = 32767;

}  // namespace

std::vector<Issuer> ReadIssuerTable(const InputFile& file, IssuerIndex& index, std::vector<std::size_t>& lines,
                                    InputProblems& problems) {
  const std::string& path = file.name;
  std::vector<Issuer> issuers;
  // A bad rating is reported, but the issuer is still kept with rating 0. An empty id or a
  // repeated id is skipped, and the first row with an id wins.
  for (const CsvRow& row : ReadCsvTable(file, kIssuerColumns, problems)) {
    Issuer issuer{row.fields[kId], 0, row.fields[kSector]};
    if (issuer.id.empty()) {
      problems.Add(path, row.line, "empty issuer id");
      continue;
    }
    if (const auto rating = ParseRating(row.fields[kRating])) {
      issuer.rating = *rating;
    } else {
      problems.Add(path, row.line, "rating '" + row.fields[kRating] +
                                       "' is not a grade (AAA, AA, A, BBB, BB, B, CCC or 1 ... 7) or 'inactive'");
    }
    if (index.count(issuer.id)) {
      problems.Add(path, row.line, "duplicate issuer id '" + issuer.id + "'");
      continue;
    }
    // Positions run from 0 to 32766 as int16. The row that would become issuer 32768 is reported,
    // and reading stops.
    if (issuers.size() == kMaxIssuers) {
      problems.Add(path, row.line, "more than 32767 issuers");
      break;
    }
    index.emplace(issuer.id, static_cast<std::int16_t>(issuers.size()));
    lines.push_back(row.line);
    issuers.push_back(std::move(issuer));
  }
  // This is added only when no problem at all was recorded, including problems from earlier
  // inputs, because a missing column already leaves the table empty.
  if (issuers.empty() && problems.Empty()) problems.Add(path, 0, "no issuers: at least one is needed");
  return issuers;
}

}  // namespace creditsim::analysis
