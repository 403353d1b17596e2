/*
 * Assembles report.html as one string from the portfolio and a finished RiskReport. HtmlReport
 * writes the head with its inline stylesheet and any warning banners, then appends each section in
 * a fixed order. The importance section is added only when the run was importance-sampled, since
 * that section dereferences the run's importance facts. Each section builder returns a closed HTML
 * fragment and uses the shared Cell and Number helpers, so a non-finite figure reads "n/a"
 * everywhere. Text from the inputs, such as names, ids and currency, goes through EscapeHtml.
 */
#include <cmath>
#include <cstdio>

#include "creditsim/risk.hpp"
#include "portfolio/field_values.hpp"
#include "risk/html_breakdowns.hpp"
#include "risk/html_cells.hpp"
#include "risk/summary_json.hpp"
#include "risk/svg_charts.hpp"

namespace creditsim::analysis {
namespace {

// Caps for the contributors section: the table lists up to 20 assets and the chart up to 10, both
// taken from LargestContributors.
constexpr std::size_t kContributorRows = 20;
constexpr std::size_t kContributorBars = 10;

// The classes n, note, cancelled and unreliable are the ones the section builders put on cells and
// paragraphs. The svg rules style the charts' markup.
constexpr const char* kStyle = R"(
body{font-family:system-ui,-apple-system,"Segoe UI",sans-serif;margin:2em auto;max-width:800px;color:#222}
h1{font-size:1.5em}h2{font-size:1.15em;margin-top:2em;border-bottom:1px solid #ccc}
table{border-collapse:collapse;font-size:.9em}td,th{padding:.25em .6em;border-bottom:1px solid #e4e4e4}
td.n,th.n{text-align:right;font-variant-numeric:tabular-nums}.note{color:#666;font-size:.85em}
.cancelled{color:#b00;font-weight:bold}td.unreliable{color:#b05a00}
svg{display:block;margin:1em 0;font-size:11px;background:#fcfcfc}
svg .axis line{stroke:#555}svg .axis line.grid{stroke:#e6e6e6}svg .axis text{fill:#444}
svg rect.bar{fill:#4a7ab5}svg line.var{stroke:#c0392b;stroke-width:1.5}
svg line.es{stroke:#8e44ad;stroke-width:1.5;stroke-dasharray:4 3}svg text.var{fill:#c0392b}svg text.es{fill:#8e44ad}
svg polyline.line{fill:none;stroke:#4a7ab5;stroke-width:1.5}svg circle.point{fill:#4a7ab5}
svg .band.var{fill:#e8a99f;opacity:.45}svg .band.es{fill:#c9a6d9;opacity:.45}
svg polyline.line.es{stroke:#8e44ad}svg circle.point.es{fill:#8e44ad}svg polyline.line.var{stroke:#c0392b}
svg circle.point.var{fill:#c0392b}svg .legend text{fill:#444}svg .legend text.var{fill:#c0392b}
svg .legend text.es{fill:#8e44ad}h3{font-size:1em}
)";

using html::Cell;
using html::Number;

// The `row` lambda appends to `out` by reference, so rows appear in the order of the calls.
std::string RunFactsSection(const Portfolio& portfolio, const RiskReport& report) {
  const RunFacts& run = report.run;
  std::string out = "<table>";
  const auto row = [&](const char* name, const std::string& value) {
    out += "<tr><th>" + std::string(name) + "</th>" + Cell(value) + "</tr>";
  };
  row("portfolio", EscapeHtml(run.portfolio));
  row("issuers / positions", std::to_string(report.issuers) + " / " + std::to_string(report.assets));
  row("portfolio value", Number(report.portfolioValue));
  row("amounts in", portfolio.currency.empty() ? "not given ([portfolio] currency)" : EscapeHtml(portfolio.currency));
  // A cancelled run takes precedence over one stopped at the period. For example, 400 run of 1000
  // requested reads "400 of 1000: cancelled" in the cancelled style; an uninterrupted run shows
  // just the count.
  row("scenarios", std::to_string(run.scenariosRun) +
                       (run.cancelled ? " <span class=\"cancelled\">of " + std::to_string(run.scenariosRequested) +
                                            ": cancelled</span>"
                        : run.stoppedAtPeriod ? " <span class=\"cancelled\">of " +
                                                    std::to_string(run.scenariosRequested) +
                                                    ": stopped at the generator's period</span>"
                                              : ""));
  row("run time", Number(run.seconds, 1) + " s");
  row("inputs digest", DigestText(run.digest));
  return out + "</table>";
}

std::string CopulaText(const RunFacts& run) {
  // Any copula name other than Student t's reads "Gaussian". Degrees of freedom appear only for t.
  if (run.copula != CopulaName(Copula::kStudentT)) return "Gaussian";
  return "t with " + ShortNumber(run.degreesOfFreedom) + " degrees of freedom";
}

std::string RecoveryText(const RunSettings& model) {
  // Without beta recoveries the row gives two uniform means, split by credit kind.
  if (!model.model.BetaRecoveries()) {
    return "uniform, mean_a " + ShortNumber(model.recoveryMeanA) + " (credit kinds up to 21), mean_b " +
           ShortNumber(model.recoveryMeanB) + " (kinds 22 and above)";
  }
  std::string text = "beta by seniority:";
  for (int seniority = 0; seniority < kSeniorities; ++seniority) {
    // Seniorities without beta moments are skipped. The separator checks whether the text still
    // ends in ':' to tell the first listed seniority from the rest.
    if (const auto& moments = model.model.betaRecovery[seniority]) {
      text += std::string(text.back() == ':' ? " " : ", ") + SeniorityName(seniority) + " mean " +
              ShortNumber(moments->mean) + " sd " + ShortNumber(moments->sd);
    }
  }
  return text;
}

// What the figures were computed with, as the terminal summary gives it
// briefly and summary.json under "settings".
std::string SettingsSection(const Portfolio& portfolio, const RiskReport& report) {
  const RunFacts& run = report.run;
  const RunSettings& model = portfolio.settings;
  std::string out = "<table>";
  const auto row = [&](const char* name, const std::string& value) {
    out += "<tr><th>" + std::string(name) + "</th>" + Cell(value) + "</tr>";
  };
  row("scenarios requested", std::to_string(run.scenariosRequested));
  row("tail slots", std::to_string(run.tailSize));
  row("seed", std::to_string(run.seed));
  // A shard count of zero or less reads as a single sequence.
  row("shards", run.shards > 0 ? std::to_string(run.shards) : "none (one sequence)");
  row("engine", run.engine);
  // Any generator name other than lcg15 is described as philox.
  row("generator", run.generator == "lcg15" ? "lcg15 (15-bit, one stream per shard count)"
                                            : "philox (counter-based, the same for every shard count)");
  if (run.importance) row("sampling", "by importance: every figure weighted (see Importance sampling below)");
  row("spread volatility", ShortNumber(model.spreadVolatility));
  row("market factor volatilities", "market1 " + ShortNumber(model.market1Volatility) + ", market2 " +
                                        ShortNumber(model.market2Volatility));
  row("copula", CopulaText(run));
  row("recoveries", RecoveryText(model));
  // With a sector model the row gives its two correlations and the override count, with "pair"
  // made plural except for exactly one.
  if (portfolio.sectorModel) {
    const SectorModel& sectors = *portfolio.sectorModel;
    row("correlation", "sector model: within a sector " + ShortNumber(sectors.withinSector) + ", between sectors " +
                           ShortNumber(sectors.betweenSectors) + ", " + std::to_string(sectors.pairs.size()) +
                           " sector pair" + (sectors.pairs.size() == 1 ? "" : "s") + " overriding them");
  } else {
    row("correlation", "issuer correlation matrix");
  }
  // An empty transition matrix means migration runs on thresholds.
  row("migration", portfolio.transition.empty() ? "thresholds" : "transition matrix");
  return out + "</table>";
}

// ", and for each of A, B a fall of its own on a smaller move", or nothing.
std::string LargeIssuerNames(const std::vector<std::string>& ids) {
  // Ids are joined with ", ": A and B give ", and for each of A, B a fall of its own on a smaller
  // move". An empty list adds nothing, so the sentence reads on without the clause.
  if (ids.empty()) return "";
  std::string out = ", and for each of ";
  for (std::size_t k = 0; k < ids.size(); ++k) out += (k == 0 ? "" : ", ") + EscapeHtml(ids[k]);
  return out + " a fall of its own on a smaller move";
}

// An importance-sampled run: the shifts the pilot chose and how well the
// weights did, overall and in each level's tail.
std::string ImportanceSection(const RiskReport& report) {
  // This dereferences run.importance unchecked; HtmlReport calls it only when that is set.
  const ImportanceShiftFacts& shift = *report.run.importance;
  std::string out =
      "<p>Every scenario was drawn from a mixture: " + Number(100 * shift.shiftedShare, 0) +
      " % of them with the model's independent normals shifted by one of " + std::to_string(shift.components) +
      " shifts, the rest plain; each carries its likelihood ratio against the whole mixture as a weight, and "
      "every figure of this report is the weighted estimator of the model's figure. The shifts were chosen from "
      "a pilot of " + std::to_string(shift.pilotScenarios) + " scenarios: a systematic move (below)" +
      LargeIssuerNames(shift.largeIssuers) + ".</p><table>"
      "<tr><th>systematic move</th><th class=\"n\">issuers (length)</th><th class=\"n\">spread</th>"
      "<th class=\"n\">market1</th><th class=\"n\">market2</th></tr><tr><td></td>" +
      Cell(Number(shift.issuerNorm, 4), true) + Cell(Number(shift.systematic[0], 4), true) +
      Cell(Number(shift.systematic[1], 4), true) + Cell(Number(shift.systematic[2], 4), true) + "</tr></table>";
  // The quality figures are optional; without them the section ends after the shift table.
  if (!report.importance) return out;
  const ImportanceQuality& quality = *report.importance;
  out += "<p>Effective sample size " + Number(quality.effectiveSize, 0) + " of " +
         std::to_string(report.run.scenariosRun) + " scenarios (mean weight " + Number(quality.meanWeight, 4) +
         ").</p><table><tr><th>level</th><th class=\"n\">tail scenarios</th><th class=\"n\">tail effective size</th>"
         "<th class=\"n\">VaR interval narrower by</th><th class=\"n\">ES interval narrower by</th></tr>";
  // Each level gets one row, and the narrowing ratios are written with an "x" suffix.
  for (const ImportanceLevelQuality& level : quality.levels) {
    out += "<tr>" + Cell(LevelName(level.levelBasisPoints)) + Cell(std::to_string(level.tailScenarios), true) +
           Cell(Number(level.tailEffectiveSize, 1), true) + Cell(Number(level.varNarrowing, 1) + "x", true) +
           Cell(Number(level.esNarrowing, 1) + "x", true) + "</tr>";
  }
  return out + "</table><p class=\"note\">Narrower by: a plain run of the same length's interval width over this "
               "run's, both estimated from this run.</p>";
}

std::string IntervalText(const LossInterval& interval) {
  // A missing interval end reads "open": no low and a high of 120.5 give "[open, 120.50]".
  const auto end = [](const std::optional<double>& value) { return value ? Number(*value) : std::string("open"); };
  return "[" + end(interval.low) + ", " + end(interval.high) + "]";
}

std::string FiguresSection(const RiskReport& report) {
  // Expected loss is shown as minus the mean P&L, with the mean beside it.
  std::string out = "<p>Expected loss " + Number(-report.moments.mean) + " (mean P&amp;L " + Number(report.moments.mean) +
                    "), unexpected loss " + Number(report.moments.standardDeviation) +
                    " (standard deviation of P&amp;L). Worst scenario " + Number(report.moments.worst) + ", best " +
                    Number(report.moments.best) + ".</p>";
  out +=
      "<table><tr><th>level</th><th class=\"n\">VaR</th><th class=\"n\">ES</th>"
      "<th class=\"n\">VaR 95 % interval</th><th class=\"n\">ES 95 % interval</th>"
      "<th class=\"n\">tail scenarios</th><th>contributions</th></tr>";
  for (std::size_t i = 0; i < report.levels.size(); ++i) {
    const LevelRisk& risk = report.levels[i];
    const LevelContributions& shares = report.contributions[i];
    // A level with too few tail scenarios says so in place of its intervals.
    const std::string intervals =
        risk.reliable ? Cell(IntervalText(risk.valueAtRiskInterval), true) +
                            Cell(IntervalText(risk.expectedShortfallInterval), true)
                      : "<td colspan=\"2\" class=\"unreliable\">" + EscapeHtml(UnreliableNote(risk)) + "</td>";
    // The contributions cell gives the total when the level is available. Otherwise it explains
    // why: not replayed under importance sampling, or a tail store too small for that level.
    out += "<tr>" + Cell(LevelName(risk.levelBasisPoints)) + Cell(Number(risk.valueAtRisk), true) +
           Cell(Number(risk.expectedShortfall), true) + intervals + Cell(std::to_string(risk.tailCount), true) +
           Cell(shares.available           ? "total " + Number(shares.expectedShortfallTotal)
                : report.run.importance ? NotReplayedText()
                                        : TailTooSmallText(shares, report.run.tailSize)) +
           "</tr>";
  }
  // The closing note depends on the sampling mode, because the intervals are computed differently.
  if (report.run.importance) {
    return out +
           "</table><p class=\"note\">Importance sampling: figures weighted; tail scenarios are those at or beyond "
           "VaR; intervals: 95 % Monte Carlo intervals of the weighted estimators (delta method); see "
           "docs/risk-measures.md.</p>";
  }
  return out +
         "</table><p class=\"note\">Intervals: 95 % Monte Carlo intervals, from order statistics for VaR and "
         "a studentised bootstrap of the tail for ES; see docs/risk-measures.md.</p>";
}

std::string ContributorsSection(const Portfolio& portfolio, const RiskReport& report) {
  // Without a headline level the section is one sentence, whose reason depends on the sampling
  // mode.
  if (!report.headline) {
    if (report.run.importance) return "<p>No contributions: " + EscapeHtml(NotReplayedText()) + ".</p>";
    return "<p>No contributions: the tail store is too small for every level; run again with a larger --tail.</p>";
  }
  const LevelContributions& level = report.contributions[*report.headline];
  const std::string name = LevelName(level.levelBasisPoints);
  std::vector<ContributorBar> bars;
  // LargestContributors is called twice, for the chart's 10 and the table's 20. Bars are labelled
  // with the asset id and sized by the headline level's ES contribution.
  for (std::size_t a : LargestContributors(report, kContributorBars)) {
    bars.push_back({portfolio.assets[a].id, level.expectedShortfall[a]});
  }
  std::string out = "<p>Largest contributors to ES at " + name + "</p>" +
                    ContributorChart("contributors", bars, "Largest contributors to ES " + name, "ES contribution");
  // The headings and units of the terminal summary's table, with the value.
  const double es = report.levels[*report.headline].expectedShortfall;
  out += "<table><tr><th>asset</th><th>issuer</th><th>kind</th><th class=\"n\">value</th>"
         "<th class=\"n\">ES contribution</th><th class=\"n\">share of ES</th><th class=\"n\">marginal VaR</th></tr>";
  for (std::size_t a : LargestContributors(report, kContributorRows)) {
    const Asset& asset = portfolio.assets[a];
    out += "<tr>" + Cell(EscapeHtml(asset.id)) + Cell(EscapeHtml(asset.issuerId)) + Cell(KindName(asset.kind)) +
           Cell(Number(asset.value), true) + Cell(Number(level.expectedShortfall[a]), true) +
           Cell(Number(es != 0 ? 100 * level.expectedShortfall[a] / es : 0.0, 1) + " %", true) +
           Cell(level.marginalVar[a] ? Number(*level.marginalVar[a]) : "n/a", true) + "</tr>";
  }
  // The extra sentence appears only for importance-sampled runs.
  const std::string weighted = report.run.importance
                                   ? " Importance sampling: ES contributions are weighted tail sums; marginal VaR "
                                     "is not computed (the tail store keeps no weights)."
                                   : "";
  return out + "</table><p class=\"note\">Every asset's figures at every level are in contributions.csv." +
         weighted + "</p>";
}

std::string MigrationSection(const RiskReport& report) {
  const MigrationCheck& check = report.migration;
  // A count of zero scenarios is taken to mean the run was cancelled.
  if (check.scenarios == 0) return "<p>Not counted: the run was cancelled.</p>";
  std::string out = "<p>Realised frequencies over the run's " + std::to_string(check.scenarios) +
                    (report.run.importance ? " scenarios, each weighted by its importance weight" : " scenarios") +
                    ", in percent; below each (model), the probability the migration thresholds stand "
                    "for. The AAA column of the model is one minus the rest of the row, not a value read from "
                    "the transition matrix.</p>"
                    "<table><tr><th>from</th><th class=\"n\">issuer-years</th>";
  // The columns are grades 1 to 8 by RatingName, and the rows are grades 1 to 7 (r + 1). Grades
  // with no issuer-years are skipped.
  for (int k = 1; k <= 8; ++k) out += "<th class=\"n\">" + std::string(RatingName(k)) + "</th>";
  out += "</tr>";
  for (int r = 0; r < 7; ++r) {
    if (check.issuerYears[r] == 0) continue;
    out += "<tr><th>" + std::string(RatingName(r + 1)) + "</th>" + Cell(std::to_string(check.issuerYears[r]), true);
    for (int k = 0; k < 8; ++k) out += Cell(Number(100 * check.realised[r][k], 3), true);
    // The model row's two leading cells hold the label and an empty issuer-years cell, so its
    // eight figures sit under the realised ones.
    out += "</tr><tr class=\"note\"><td>model</td><td></td>";
    for (int k = 0; k < 8; ++k) out += Cell(Number(100 * check.expected[r][k], 3), true);
    out += "</tr>";
  }
  return out + "</table>";
}

}  // namespace

std::string HtmlReport(const Portfolio& portfolio, const RiskReport& report) {
  std::string out = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>creditsim risk report</title>";
  out += "<style>" + std::string(kStyle) + "</style></head><body>";
  out += "<h1>Credit portfolio risk report</h1>";
  // The cancelled and period banners are tested independently, so both could appear.
  if (report.run.cancelled) {
    out += "<p class=\"cancelled\">The run was cancelled: these figures cover the completed scenarios only.</p>";
  }
  if (report.run.stoppedAtPeriod) {
    out += "<p class=\"cancelled\">The run stopped before the random generator's values would repeat (after 2^31 "
           "draws): these figures cover the completed scenarios only.</p>";
  }
  // The warning appears whenever any scenario produced a non-finite figure, and says such figures
  // are shown as n/a.
  if (report.nonFiniteScenarios > 0) {
    out += "<p class=\"cancelled\">Warning: " + EscapeHtml(NonFiniteNote(report)) + " (shown as n/a).</p>";
  }
  out += RunFactsSection(portfolio, report);
  out += "<h2>Settings and model</h2>" + SettingsSection(portfolio, report);
  if (report.run.importance) out += "<h2>Importance sampling</h2>" + ImportanceSection(report);
  out += "<h2>Risk figures</h2>" + FiguresSection(report);
  out += "<h2>Loss split, economic capital and percentiles</h2>" + LossSection(report);
  out += "<h2>Loss distribution</h2>" + LossDistributionChart(report) + ExceedanceChart(report);
  out += "<h2>Convergence of VaR and ES</h2>" + ConvergenceChart(report) +
         "<p class=\"note\">Each point: VaR and ES over the first n scenarios, with the 95 % intervals the "
         "report gives the final figures, computed the same way on those scenarios.</p>";
  out += "<h2>Largest contributors</h2>" + ContributorsSection(portfolio, report);
  out += "<h2>Breakdowns and concentration</h2>" + BreakdownsSection(report);
  out += "<h2>Migration check</h2>" + MigrationSection(report);
  // The document ends with the closing tags and a trailing newline.
  out += "<p class=\"note\">Losses are minus P&amp;L. Definitions: docs/risk-measures.md.</p></body></html>\n";
  return out;
}

}  // namespace creditsim::analysis
