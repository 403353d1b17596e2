/*
 * Builds the issuer correlation matrix in issuer order, row-major, either from a wide correlation
 * table or from the sector model. For the table, HeaderOrder maps header columns to issuer
 * indices; rows keyed by issuer id then fill the matrix, and the diagonal and symmetry are checked
 * only when nothing else failed. For the sector model, the sectors are taken from the issuers,
 * every issuer must have one, and an optional pair table overrides the within- and between-sector
 * correlations for named sector pairs. Both paths return an N x N matrix even on failure, with
 * unread entries left at 0.
 */
#include "portfolio/correlation_input.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "portfolio/csv_table.hpp"
#include "portfolio/field_values.hpp"

namespace creditsim::analysis {
namespace {

// Mirrored entries may differ by rounding in an exported sheet, no more.
constexpr double kSymmetryTolerance = 1e-9;

// Column position of each issuer in the header; problems for unknown,
// duplicate and missing ids.
std::vector<std::size_t> HeaderOrder(const WideTable& table, const IssuerIndex& index,
                                     const std::vector<Issuer>& issuers, const std::string& path,
                                     InputProblems& problems) {
  // An issuer with no column keeps 0, which is the id column. The caller stops on any header
  // problem before this value is read.
  const std::size_t n = issuers.size();
  std::vector<std::size_t> columnOfIssuer(n, 0);
  std::vector<bool> seen(n, false);
  // Starts at 1 because column 0 is the id column, whose name is not an issuer.
  for (std::size_t c = 1; c < table.header.size(); ++c) {
    const auto found = index.find(table.header[c]);
    if (found == index.end()) {
      problems.Add(path, table.headerLine, "unknown issuer id '" + table.header[c] + "' in the header");
    } else if (seen[found->second]) {
      problems.Add(path, table.headerLine, "duplicate issuer id '" + table.header[c] + "' in the header");
    } else {
      seen[found->second] = true;
      columnOfIssuer[found->second] = c;
    }
  }
  // One problem naming the first few issuers without a column: a matrix
  // that misses many usually misses them for one reason.
  std::vector<std::string> missing;
  for (std::size_t i = 0; i < n; ++i) {
    if (!seen[i]) missing.push_back("'" + issuers[i].id + "'");
  }
  if (!missing.empty()) {
    // With 8 issuers missing, the message reads "no column for 8 issuers: " followed by the first
    // five names and "and 3 more".
    constexpr std::size_t kNamed = 5;
    std::string names;
    for (std::size_t i = 0; i < std::min(missing.size(), kNamed); ++i) names += (i > 0 ? ", " : "") + missing[i];
    if (missing.size() > kNamed) names += " and " + std::to_string(missing.size() - kNamed) + " more";
    problems.Add(path, table.headerLine,
                 missing.size() == 1 ? "no column for issuer " + names
                                     : "no column for " + std::to_string(missing.size()) + " issuers: " + names);
  }
  return columnOfIssuer;
}

void CheckSymmetry(const std::vector<double>& matrix, std::size_t n, const std::vector<std::size_t>& lineOfIssuer,
                   const std::vector<Issuer>& issuers, const std::string& path, InputProblems& problems) {
  for (std::size_t i = 0; i < n; ++i) {
    // The diagonal must be exactly 1, with no tolerance. Each mirrored pair is tested once (k > i)
    // and reported at the line of issuer k's row.
    if (matrix[i * n + i] != 1) problems.Add(path, lineOfIssuer[i], "the diagonal entry of '" + issuers[i].id + "' is not 1");
    for (std::size_t k = i + 1; k < n; ++k) {
      if (std::fabs(matrix[i * n + k] - matrix[k * n + i]) > kSymmetryTolerance) {
        problems.Add(path, lineOfIssuer[k], "not symmetric: '" + issuers[k].id + "','" + issuers[i].id +
                                                "' differs from '" + issuers[i].id + "','" + issuers[k].id + "'");
      }
    }
  }
}

}  // namespace

std::vector<double> ReadCorrelationMatrix(const InputFile& file, const std::vector<Issuer>& issuers,
                                          const IssuerIndex& index, InputProblems& problems,
                                          std::vector<std::size_t>& lineOfIssuer) {
  const std::string& path = file.name;
  const std::size_t n = issuers.size();
  std::vector<double> matrix(n * n, 0.0);
  // Only problems added from here on stop the read; problems from earlier files do not.
  const std::size_t earlierProblems = problems.Count();
  const WideTable table = ReadWideTable(file, problems);
  // ReadWideTable has already reported why there is no header.
  if (table.header.empty()) return matrix;
  const std::vector<std::size_t> columnOfIssuer = HeaderOrder(table, index, issuers, path, problems);
  // Any header problem stops the read, since rows can only be placed once every issuer has a
  // column.
  if (problems.Count() != earlierProblems) return matrix;
  // 0 marks an issuer that has no row yet, which the duplicate test below relies on.
  lineOfIssuer.assign(n, 0);
  for (const CsvRow& row : table.rows) {
    // ReadWideTable keeps only rows with as many fields as the header, so every column index taken
    // from the header is in range.
    const auto found = index.find(row.fields[0]);
    if (found == index.end()) {
      problems.Add(path, row.line, "unknown issuer id '" + row.fields[0] + "'");
      continue;
    }
    const std::size_t i = found->second;
    if (lineOfIssuer[i] != 0) {
      problems.Add(path, row.line, "duplicate row for issuer '" + row.fields[0] + "'");
      continue;
    }
    lineOfIssuer[i] = row.line;
    for (std::size_t k = 0; k < n; ++k) {
      const std::string& cell = row.fields[columnOfIssuer[k]];
      const auto value = ParseNumber(cell);
      // Each bad cell is reported and stored as 0, so all the bad values in a row are listed
      // together.
      if (!value || *value < -1 || *value > 1) {
        problems.Add(path, row.line, "correlation '" + cell + "' with '" + issuers[k].id + "' is not a number in [-1, 1]");
      }
      matrix[i * n + k] = value.value_or(0);
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (lineOfIssuer[i] == 0) problems.Add(path, 0, "no row for issuer '" + issuers[i].id + "'");
  }
  // Symmetry is checked only on a complete, valid matrix; otherwise zeros from missing rows would
  // show up as false asymmetries.
  if (problems.Count() != earlierProblems) return matrix;
  CheckSymmetry(matrix, n, lineOfIssuer, issuers, path, problems);
  return matrix;
}

namespace {

using SectorPair = std::pair<std::string, std::string>;

std::map<SectorPair, double> ReadSectorPairs(const InputFile& file, const std::set<std::string>& sectors,
                                             InputProblems& problems) {
  const std::string& path = file.name;
  constexpr std::array<CsvColumn, 3> kPairColumns = {{{"sector_a", true}, {"sector_b", true}, {"correlation", true}}};
  std::map<SectorPair, double> pairs;
  for (const CsvRow& row : ReadCsvTable(file, kPairColumns, problems)) {
    bool valid = true;
    for (int c = 0; c < 2; ++c) {
      // The known sectors come from the issuers, so naming a sector that no issuer has is an
      // error.
      if (!sectors.count(row.fields[c])) {
        problems.Add(path, row.line, "unknown sector '" + row.fields[c] + "' (no issuer has it)");
        valid = false;
      }
    }
    const auto value = ParseNumber(row.fields[2]);
    if (!value || *value < -1 || *value > 1) {
      problems.Add(path, row.line, "correlation '" + row.fields[2] + "' is not a number in [-1, 1]");
      valid = false;
    }
    if (!valid) continue;
    // The ordered key makes (a,b) and (b,a) the same pair, so a second entry in either order is a
    // duplicate. A pair (a,a) is allowed and overrides the within-sector value for a.
    const SectorPair key = std::minmax(row.fields[0], row.fields[1]);
    if (pairs.count(key)) {
      problems.Add(path, row.line, "duplicate sector pair '" + row.fields[0] + "','" + row.fields[1] + "'");
      continue;
    }
    pairs[key] = *value;
  }
  return pairs;
}

}  // namespace

std::vector<double> ExpandSectorModel(const SectorCorrelation& settings, const InputFile* pairsFile,
                                      const std::vector<Issuer>& issuers, const std::string& issuersName,
                                      const std::vector<std::size_t>& issuerLines, InputProblems& problems,
                                      SectorModel& model) {
  // Resets the model on every call, so pairs from an earlier call do not carry over.
  model = {settings.withinSector, settings.betweenSectors, {}};
  const std::size_t n = issuers.size();
  std::vector<double> matrix(n * n, 0.0);
  std::set<std::string> sectors;
  for (const Issuer& issuer : issuers) sectors.insert(issuer.sector);
  // An empty sector name means at least one issuer has none. If every issuer lacks one, a single
  // problem is given; otherwise each such issuer is reported at its line.
  if (sectors.count("")) {
    if (sectors.size() == 1) {
      problems.Add(issuersName, 0, "no issuer has a sector (column 'sector'), which the sector correlation model "
                                   "needs for every issuer");
      return matrix;
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (issuers[i].sector.empty()) {
        problems.Add(issuersName, i < issuerLines.size() ? issuerLines[i] : 0,
                     "issuer '" + issuers[i].id + "' has no sector, which the sector correlation model needs");
      }
    }
    return matrix;
  }
  const std::map<SectorPair, double> pairs =
      pairsFile ? ReadSectorPairs(*pairsFile, sectors, problems) : std::map<SectorPair, double>{};
  // The map is ordered, so model.pairs lists the pairs sorted by sector name, each with its
  // smaller sector first.
  for (const auto& [sectorPair, correlation] : pairs) {
    model.pairs.push_back({sectorPair.first, sectorPair.second, correlation});
  }
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t k = 0; k < n; ++k) {
      // With a within-sector value of 0.5, a between-sector value of 0.2 and a pair entry (A,B) =
      // 0.3, two A issuers get 0.5, an A issuer and a B issuer get 0.3, and an A issuer and a C
      // issuer get 0.2. The diagonal is 1 in every case.
      const auto pair = pairs.find(std::minmax(issuers[i].sector, issuers[k].sector));
      const double base = issuers[i].sector == issuers[k].sector ? model.withinSector : model.betweenSectors;
      matrix[i * n + k] = i == k ? 1.0 : (pair != pairs.end() ? pair->second : base);
    }
  }
  return matrix;
}

}  // namespace creditsim::analysis
