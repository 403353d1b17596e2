/*
 * Reads assets.csv into Asset records, checking each row against the issuer index and the tenor
 * grid. Each CSV row is wrapped in an AssetRow, which reports every problem against the file and
 * line and marks the row invalid, so one bad row reports all of its faults at once. Credit kinds
 * also go through ReadCreditTerms and PlaceOnGrid, while market kinds need only id, kind and
 * value. Valid rows are added to RunningTotals and appended until kMaxAssets is reached. Invalid
 * rows are dropped, but their ids still count towards the duplicate check.
 */
#include "portfolio/asset_table.hpp"

#include <cmath>
#include <optional>
#include <unordered_set>

#include "portfolio/csv_table.hpp"
#include "portfolio/field_values.hpp"
#include "portfolio/spread_curves.hpp"

namespace creditsim::analysis {
namespace {

// Each value indexes kAssetColumns as well as a row's fields and presence flags, so this order
// must match the array's order entry by entry.
enum AssetColumn { kId, kIssuer, kKind, kFace, kValue, kSpread, kDuration, kMaturity, kTenorLow, kTenorHigh, kTenorWeight };
constexpr std::array<CsvColumn, 11> kAssetColumns = {{{"id", true},
                                                      {"issuer", true},
                                                      {"kind", true},
                                                      {"face", false},
                                                      {"value", true},
                                                      {"spread", false},
                                                      {"duration", false},
                                                      {"maturity", false},
                                                      {"tenor_low", false},
                                                      {"tenor_high", false},
                                                      {"tenor_weight", false}}};
// Asset positions are 16-bit in the simulation.
constexpr std::size_t kMaxAssets = 32767;

// Only these two kinds skip the credit terms (face, spread, duration and tenor) and the
// requirement for an issuer.
bool IsMarketKind(std::int16_t kind) { return kind == kMarket1Kind || kind == kMarket2Kind; }

// Checks one row's cells and fills one asset, recording every problem.
class AssetRow {
 public:
  // Holds references only, so an AssetRow must not outlive the CSV row, path and problem list it
  // wraps; ReadAssetTable makes a fresh one for each row.
  AssetRow(const CsvRow& row, const std::string& path, InputProblems& problems)
      : row_(row), path_(path), problems_(problems) {}

  bool Valid() const { return valid_; }
  // Records the problem and also invalidates the row; later checks still run, so a row can collect
  // several problems.
  void Problem(const std::string& what) {
    problems_.Add(path_, row_.line, what);
    valid_ = false;
  }
  const std::string& Cell(AssetColumn c) const { return row_.fields[c]; }
  // A column absent from the header and a blank cell both count as not given, so an optional
  // column left empty is treated as missing.
  bool Given(AssetColumn c) const { return row_.present[c] && !row_.fields[c].empty(); }

  // A number from 0 to `high` in column `c`, or a problem naming the column.
  double NonNegative(AssetColumn c, double high = kMaxTotal) {
    // Only the first matching problem is reported. The parsed value is returned even when it is
    // out of range (a cell of -5 gives -5), and 0 when the cell is missing or unparsable. Either
    // way the row is then invalid, so callers may store the result unchecked.
    const auto value = ParseNumber(Cell(c));
    if (!Given(c)) {
      Problem(std::string("missing ") + kAssetColumns[c].name);
    } else if (!value) {
      Problem(std::string(kAssetColumns[c].name) + " '" + Cell(c) + "' is not a finite number");
    } else if (*value < 0) {
      Problem(std::string("negative ") + kAssetColumns[c].name + " " + Cell(c));
    } else if (*value > high) {
      Problem(std::string(kAssetColumns[c].name) + " " + Cell(c) + " is above the limit of " + ShortNumber(high));
    }
    return value.value_or(0);
  }

 private:
  const CsvRow& row_;
  const std::string& path_;
  InputProblems& problems_;
  bool valid_ = true;
};

// A maturity takes precedence: when it is given, the tenor columns are ignored entirely, even if
// they are filled in.
void PlaceOnGrid(AssetRow& row, Asset& asset, const std::vector<double>& tenors) {
  if (row.Given(kMaturity)) {
    const auto maturity = ParseNumber(row.Cell(kMaturity));
    if (!maturity) {
      row.Problem("maturity '" + row.Cell(kMaturity) + "' is not a number of years");
    } else if (const auto position = LocateMaturity(tenors, *maturity)) {
      asset.maturity = *maturity;
      asset.tenorLow = position->low;
      asset.tenorHigh = position->high;
      asset.tenorWeight = position->weight;
    } else if (!tenors.empty()) {
      row.Problem("maturity " + row.Cell(kMaturity) + " years is outside the tenor grid (" + ShortNumber(tenors.front()) +
                  " to " + ShortNumber(tenors.back()) + " years)");
    }
    // Returns whether or not the maturity was valid, so a bad maturity is never silently replaced
    // by the tenor columns.
    return;
  }
  // The explicit placement needs all three tenor columns; leaving out any one of them is a single
  // problem.
  if (!row.Given(kTenorLow) || !row.Given(kTenorHigh) || !row.Given(kTenorWeight)) {
    row.Problem("give a maturity, or tenor_low, tenor_high and tenor_weight");
    return;
  }
  // With a grid of 5 tenors, lastRow is 4, so tenor_low and tenor_high must be integers from 0 to
  // 4.
  const long long lastRow = static_cast<long long>(tenors.size()) - 1;
  const auto low = ParseInteger(row.Cell(kTenorLow), 0, lastRow);
  const auto high = ParseInteger(row.Cell(kTenorHigh), 0, lastRow);
  const auto weight = ParseNumber(row.Cell(kTenorWeight));
  if (!low || !high) row.Problem("tenor rows must be 0 ... " + std::to_string(lastRow) + " (rows of the tenor grid)");
  // The weight is bounded in absolute value, so negative weights down to -kMaxTenorWeight are
  // accepted.
  if (!weight || std::fabs(*weight) > kMaxTenorWeight) {
    row.Problem("tenor_weight '" + row.Cell(kTenorWeight) + "' is not a number from -" + ShortNumber(kMaxTenorWeight) +
                " to " + ShortNumber(kMaxTenorWeight));
  }
  // The 0 fallbacks only fill fields of a row that has already been marked invalid.
  asset.tenorLow = static_cast<std::int16_t>(low.value_or(0));
  asset.tenorHigh = static_cast<std::int16_t>(high.value_or(0));
  asset.tenorWeight = weight.value_or(0);
}

// Each step records its own problems and none of them stops the others, so a single row reports a
// bad face, spread, duration and tenor together.
void ReadCreditTerms(AssetRow& row, Asset& asset, const std::vector<double>& tenors) {
  asset.face = row.NonNegative(kFace);
  asset.spread = row.NonNegative(kSpread, kMaxSpreadBasisPoints);
  asset.duration = row.NonNegative(kDuration, kMaxDuration);
  PlaceOnGrid(row, asset, tenors);
  // The issuer is required here rather than in ReadAssetTable, so only credit kinds insist on one.
  if (asset.issuerId.empty()) row.Problem("a credit position needs an issuer");
}

// Portfolio value and exposure summed row by row, so that the row that
// takes a total past kMaxTotal is the one reported.
class RunningTotals {
 public:
  // Called only for valid rows, and both totals advance for each row. Passing the limit adds a
  // problem but does not invalidate the row, so the asset is still kept.
  void Add(const Asset& asset, std::size_t line, const std::string& path, InputProblems& problems) {
    Add(value_, asset.value, "portfolio value (the sum of value)", line, path, problems);
    Add(exposure_, asset.face, "exposure (the sum of face)", line, path, problems);
  }

 private:
  struct Total {
    double sum = 0;
    bool reported = false;
  };
  static void Add(Total& total, double amount, const char* what, std::size_t line, const std::string& path,
                  InputProblems& problems) {
    // The sum keeps growing after the limit is passed, but only the first crossing is reported.
    // With a limit of 100 and values 60, 50 and 30, the second row is named and the third is not.
    total.sum = total.sum + amount;
    if (total.reported || total.sum <= kMaxTotal) return;
    total.reported = true;
    problems.Add(path, line, std::string("the ") + what + " passes the limit of " + ShortNumber(kMaxTotal) +
                                 " at this row");
  }
  Total value_, exposure_;
};

}  // namespace

std::vector<Asset> ReadAssetTable(const InputFile& file, const IssuerIndex& issuers,
                                  const std::vector<double>& tenors, InputProblems& problems) {
  const std::string& path = file.name;
  std::vector<Asset> assets;
  // Ids are inserted before the row's validity is known, so a duplicate of an invalid row's id is
  // still reported.
  std::unordered_set<std::string> ids;
  RunningTotals totals;
  for (const CsvRow& csvRow : ReadCsvTable(file, kAssetColumns, problems)) {
    AssetRow row(csvRow, path, problems);
    Asset asset;
    asset.id = row.Cell(kId);
    asset.issuerId = row.Cell(kIssuer);
    if (asset.id.empty()) row.Problem("empty asset id");
    if (!asset.id.empty() && !ids.insert(asset.id).second) row.Problem("duplicate asset id '" + asset.id + "'");
    // With no issuer read at all the issuer table's own problem says why;
    // one "unknown issuer" per position would bury it.
    if (!asset.issuerId.empty() && !issuers.empty()) {
      // issuerIndex is set only when the lookup succeeds; an unknown issuer leaves it at its
      // default, and the row is invalid.
      const auto found = issuers.find(asset.issuerId);
      if (found == issuers.end()) {
        row.Problem("unknown issuer id '" + asset.issuerId + "'");
      } else {
        asset.issuerIndex = found->second;
      }
    }
    // The fallback of 1 only fills the kind of a row already marked invalid.
    const auto kind = ParseAssetKind(row.Cell(kKind));
    if (!kind) row.Problem("kind '" + row.Cell(kKind) + "' is not senior, subordinated, loan, secured, market1, market2 or a kind code");
    asset.kind = kind.value_or(1);
    asset.value = row.NonNegative(kValue);
    // A row whose kind cannot be read skips the credit terms, so its face, spread or tenor
    // problems appear only once the kind is fixed.
    if (kind && !IsMarketKind(*kind)) ReadCreditTerms(row, asset, tenors);
    // A warning is given only for rows that are otherwise valid, and it does not invalidate the
    // row.
    if (kind && IsMarketKind(*kind) && !asset.issuerId.empty() && row.Valid()) {
      // Accepted as before, but a market-factor position moves with its
      // factor alone: an issuer named here is most often a credit position
      // given the wrong kind.
      problems.Warn(path, csvRow.line, "position '" + asset.id + "' is a " + KindName(*kind) + " position and names "
                                       "issuer '" + asset.issuerId + "', which it does not use (a market-factor "
                                       "position moves with its factor only); leave the issuer empty or give the "
                                       "credit kind");
    }
    // Invalid rows add nothing to the totals and are not kept.
    if (!row.Valid()) continue;
    totals.Add(asset, csvRow.line, path, problems);
    // The count is checked before the push, so the result never holds more than kMaxAssets
    // entries. The first row beyond the limit is reported, and reading stops there.
    if (assets.size() == kMaxAssets) {
      problems.Add(path, csvRow.line, "more than 32767 assets");
      break;
    }
    assets.push_back(std::move(asset));
  }
  return assets;
}

}  // namespace creditsim::analysis
