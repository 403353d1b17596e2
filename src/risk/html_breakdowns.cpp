/*
 * Builds the HTML for report.html's sections on where loss comes from, from a finished RiskReport.
 * LossSection writes the default, migration and market split when the replay produced it, then
 * VaR, expected loss and economic capital per level, then the loss percentiles. BreakdownsSection
 * writes the issuer and sector concentration table, then a bar chart and a table for each of
 * rating, sector and issuer. Much depends on report.headline: without it the share columns, the
 * charts and the ES concentration cells drop out or read n/a. Names from the inputs pass through
 * EscapeHtml before they go into cells.
 */
#include "risk/html_breakdowns.hpp"

#include "risk/html_cells.hpp"
#include "risk/summary_json.hpp"
#include "risk/svg_charts.hpp"

namespace creditsim::analysis {
namespace {

using html::Cell;
using html::Number;
using html::Share;

// Only the issuer and sector tables are cut to these row counts. The rating table passes its own
// size, so every grade is shown.
constexpr std::size_t kIssuerRows = 20;
constexpr std::size_t kSectorRows = 30;
constexpr std::size_t kBars = 10;

// A missing figure reads "n/a". This covers levels without contributions and an expected loss that
// was not replayed.
std::string Optional(const std::optional<double>& value) { return value ? Number(*value) : std::string("n/a"); }

std::string PartsRow(const std::string& name, double total, const LossParts& parts) {
  return "<tr>" + Cell(name) + Cell(Number(total), true) + Cell(Number(parts.defaults), true) +
         Cell(Number(parts.migration), true) + Cell(Number(parts.market), true) + "</tr>";
}

std::string BreakdownTable(const RiskReport& report, const char* heading, const std::vector<BreakdownEntry>& entries,
                           std::size_t rows) {
  std::string out =
      "<table><tr><th>" + std::string(heading) + "</th><th class=\"n\">exposure</th><th class=\"n\">expected loss</th>";
  // The header has one column per report level, but the cells below come from each entry's
  // expectedShortfall vector. The columns line up only if both hold one element per level.
  for (const LevelRisk& level : report.levels) {
    out += "<th class=\"n\">ES " + LevelName(level.levelBasisPoints) + " contribution</th>";
  }
  // Without a headline `es` stays 0 and is never read, because the share column is left out.
  const double es = report.headline ? report.levels[*report.headline].expectedShortfall : 0.0;
  if (report.headline)
    out += "<th class=\"n\">share of ES " + LevelName(report.levels[*report.headline].levelBasisPoints) + "</th>";
  out += "</tr>";
  // Entries arrive sorted by ComputeBreakdowns, so a truncated table keeps the leading rows of
  // that order.
  for (std::size_t i = 0; i < entries.size() && i < rows; ++i) {
    const BreakdownEntry& entry = entries[i];
    out += "<tr>" + Cell(EscapeHtml(entry.name)) + Cell(Number(entry.exposure), true) +
           Cell(Optional(entry.expectedLoss), true);
    for (const std::optional<double>& contribution : entry.expectedShortfall) out += Cell(Optional(contribution), true);
    if (report.headline) {
      const std::optional<double>& headline = entry.expectedShortfall[*report.headline];
      // Share gives a percent with one decimal: a contribution of 25 against an ES of 200 reads
      // "12.5 %". A zero ES reads "n/a".
      out += Cell(headline ? Share(*headline, es) : "n/a", true);
    }
    out += "</tr>";
  }
  out += "</table>";
  // The note appears only when rows were actually cut.
  if (entries.size() > rows) {
    out += "<p class=\"note\">The " + std::to_string(rows) + " largest of " + std::to_string(entries.size()) +
           "; summary.json lists all.</p>";
  }
  return out;
}

std::string BreakdownChart(const RiskReport& report, const char* name, const std::string& what,
                           const std::vector<BreakdownEntry>& entries) {
  // With no headline level there is nothing to chart, so the section has no chart at all.
  if (!report.headline) return "";
  std::vector<ContributorBar> bars;
  for (const BreakdownEntry& entry : entries) {
    // The chart takes the first kBars entries that have a headline value, in the entries' order.
    // Entries without a value are skipped, not counted. For ratings that order is grade order, not
    // size.
    if (bars.size() == kBars) break;
    if (entry.expectedShortfall[*report.headline]) {
      bars.push_back({entry.name, *entry.expectedShortfall[*report.headline]});
    }
  }
  const std::string level = LevelName(report.levels[*report.headline].levelBasisPoints);
  return ContributorChart(name, bars, "ES " + level + " contribution by " + what, "ES " + level + " contribution");
}

// A missing largestExpectedShortfallShare turns both ES cells into "n/a". A share of 0.253 reads
// "25.3 %", and the Herfindahl index is given to four decimals.
std::string ConcentrationRow(const char* what, const Concentration& c) {
  return "<tr><th>" + std::string(what) + "</th>" + Cell(EscapeHtml(c.largestByExposure)) +
         Cell(Number(100 * c.largestExposureShare, 1) + " %", true) +
         Cell(c.largestExpectedShortfallShare ? EscapeHtml(c.largestByExpectedShortfall) : "n/a") +
         Cell(c.largestExpectedShortfallShare ? Number(100 * *c.largestExpectedShortfallShare, 1) + " %" : "n/a",
              true) +
         Cell(Number(c.herfindahl, 4), true) + "</tr>";
}

}  // namespace

std::string LossSection(const RiskReport& report) {
  std::string out;
  if (report.split.available) {
    out +=
        "<table><tr><th>loss</th><th class=\"n\">total</th><th class=\"n\">default</th>"
        "<th class=\"n\">migration</th><th class=\"n\">market</th></tr>";
    // Expected loss is minus the mean P&L. Each ES row takes its parts from
    // split.expectedShortfall at the same index as report.levels.
    out += PartsRow("expected loss", -report.moments.mean, report.split.expectedLoss);
    for (std::size_t l = 0; l < report.levels.size(); ++l) {
      out += PartsRow("ES " + LevelName(report.levels[l].levelBasisPoints), report.levels[l].expectedShortfall,
                      report.split.expectedShortfall[l]);
    }
    out +=
        "</table><p class=\"note\">Each scenario's loss split position by position: default, the positions of "
        "an issuer that defaulted in it; migration, the other credit positions (a change of grade and the "
        "spread multiplier); market, the market-factor positions. The parts add up to the total.</p>";
  } else {
    // An unavailable split gets a single sentence in place of the table.
    out += "<p>Loss split: not computed (" + EscapeHtml(NotReplayedText()) + ").</p>";
  }
  out +=
      "<table><tr><th>level</th><th class=\"n\">VaR</th><th class=\"n\">expected loss</th>"
      "<th class=\"n\">economic capital</th></tr>";
  for (std::size_t l = 0; l < report.levels.size(); ++l) {
    // Expected loss is the same in every row. Economic capital is read at the same index as the
    // level.
    out += "<tr>" + Cell(LevelName(report.levels[l].levelBasisPoints)) +
           Cell(Number(report.levels[l].valueAtRisk), true) + Cell(Number(-report.moments.mean), true) +
           Cell(Number(report.economicCapital[l]), true) + "</tr>";
  }
  out += "</table><p class=\"note\">Economic capital: VaR minus expected loss.</p>";
  // With no percentiles the section ends here; both earlier tables are already closed.
  if (report.percentiles.empty()) return out + "<p>Loss percentiles: none (the median needs 2 scenarios).</p>";
  out += "<table><tr><th>percentile</th><th class=\"n\">loss</th><th class=\"n\">rank from the worst</th></tr>";
  for (const LossPercentile& p : report.percentiles) {
    out += "<tr>" + Cell(LevelName(p.levelBasisPoints)) + Cell(Number(p.loss), true) +
           Cell(std::to_string(p.rank), true) + "</tr>";
  }
  // Importance-sampled runs get a different note, for the weighted quantile.
  if (report.run.importance) {
    return out +
           "</table><p class=\"note\">Percentile q: the weighted quantile, as VaR: the loss at which the "
           "weights summed from the worst reach D (1 &minus; q) (at that rank); listed where D (1 &minus; q) is at "
           "least 1.</p>";
  }
  return out +
         "</table><p class=\"note\">Percentile q: the loss of rank ceil(D (1 &minus; q)) from the worst, as "
         "VaR; listed where D (1 &minus; q) is at least 1.</p>";
}

std::string BreakdownsSection(const RiskReport& report) {
  const Breakdowns& b = report.breakdowns;
  // Without a headline `level` is empty, so the ES headings end with "ES" alone.
  const std::string level = report.headline ? LevelName(report.levels[*report.headline].levelBasisPoints) : "";
  std::string out =
      "<table><tr><th></th><th>largest by exposure</th><th class=\"n\">share of exposure</th>"
      "<th>largest by ES " +
      level + "</th><th class=\"n\">share of ES " + level +
      "</th><th class=\"n\">Herfindahl index of exposure</th></tr>";
  out += ConcentrationRow("issuer", b.issuerConcentration) + ConcentrationRow("sector", b.sectorConcentration) +
         "</table>";
  out +=
      "<p class=\"note\">Exposure: the positions' current value. Shares and the Herfindahl index (the sum of "
      "squared shares) are of the credit exposure; market-factor positions, which have no issuer, are a "
      "group of their own in each breakdown, so that every breakdown adds up to the portfolio's figures.";
  // This note explains the n/a expected losses when positionExpectedLoss is empty.
  if (report.positionExpectedLoss.empty()) out += " Expected loss n/a: " + EscapeHtml(NotReplayedText()) + ".";
  out += "</p>";
  // The breakdowns run from rating to sector to issuer, each with its chart before its table.
  out += "<h3>By rating grade</h3>" + BreakdownChart(report, "by-rating", "current rating grade", b.rating) +
         BreakdownTable(report, "grade", b.rating, b.rating.size());
  out += "<h3>By sector</h3>" + BreakdownChart(report, "by-sector", "sector", b.sector) +
         BreakdownTable(report, "sector", b.sector, kSectorRows);
  out += "<h3>By issuer</h3>" + BreakdownChart(report, "by-issuer", "issuer", b.issuer) +
         BreakdownTable(report, "issuer", b.issuer, kIssuerRows);
  return out;
}

}  // namespace creditsim::analysis
