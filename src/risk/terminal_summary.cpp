#include "creditsim/risk.hpp"

#include <cstdarg>
#include <cstdio>

#include "portfolio/field_values.hpp"
#include "risk/summary_json.hpp"

namespace creditsim::analysis {
namespace {

// printf into a string: the table's columns are fixed widths.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  return line;
}

std::string Shorten(const std::string& text, std::size_t width) {
  return text.size() <= width ? text : text.substr(0, width - 1) + "~";
}

// Keeps the end of a long path, which names the portfolio.
std::string ShortenPath(const std::string& path, std::size_t width) {
  return path.size() <= width ? path : "~" + path.substr(path.size() - (width - 1));
}

// The settings and model parameters behind the figures, briefly; the
// report and summary.json give them in full.
std::string SettingsLines(const Portfolio& portfolio, const RiskReport& report) {
  const RunFacts& run = report.run;
  const RunSettings& model = portfolio.settings;
  const std::string shards = run.shards > 0 ? Format("%d shards", run.shards) : std::string("one sequence");
  std::string out = Format("Settings: %s generator, %s engine, %s, tail %d\n", run.generator.c_str(),
                           run.engine.c_str(), shards.c_str(), run.tailSize);
  out += portfolio.sectorModel ? "Correlation: sector model\n" : "Correlation: matrix\n";
  out += "Volatility: spread " + ShortNumber(model.spreadVolatility) + ", market1 " +
         ShortNumber(model.market1Volatility) + ", market2 " + ShortNumber(model.market2Volatility) + "\n";
  if (run.copula == CopulaName(Copula::kStudentT)) {
    out += "Copula: t, " + ShortNumber(run.degreesOfFreedom) + " degrees of freedom\n";
  }
  if (model.model.BetaRecoveries()) {
    // Wrapped to the summary's 80 columns.
    std::string line = "Beta recoveries (mean/sd):";
    for (int seniority = 0; seniority < kSeniorities; ++seniority) {
      if (const auto& moments = model.model.betaRecovery[seniority]) {
        const std::string item = std::string(SeniorityName(seniority)) + " " + ShortNumber(moments->mean) + "/" +
                                 ShortNumber(moments->sd);
        if (line.size() + 1 + item.size() > 78) {
          out += line + "\n";
          line = "  " + item;
        } else {
          line += " " + item;
        }
      }
    }
    out += line + "\n";
  } else {
    out += "Recovery means: " + ShortNumber(model.recoveryMeanA) + " (mean_a), " +
           ShortNumber(model.recoveryMeanB) + " (mean_b)\n";
  }
  return out;
}

std::string Header(const Portfolio& portfolio, const RiskReport& report) {
  const RunFacts& run = report.run;
  std::string out = "Portfolio: " + ShortenPath(run.portfolio, 68) + "\n";
  out += Format("%d issuers, %d positions, value %.2f%s\n", report.issuers, report.assets, report.portfolioValue,
                portfolio.currency.empty() ? "" : (" (amounts in " + portfolio.currency + ")").c_str());
  if (run.cancelled) {
    out += Format("CANCELLED after %d of %d scenarios: the figures cover those only\n", run.scenariosRun,
                  run.scenariosRequested);
  }
  if (run.stoppedAtPeriod) {
    out += Format("STOPPED after %d of %d scenarios, before the generator's values would repeat (2^31 draws): "
                  "the figures cover those only\n",
                  run.scenariosRun, run.scenariosRequested);
  }
  // The settings line names the generator; philox's result is the same
  // for every shard count.
  std::string repeat = Format("--seed %u", run.seed);
  if (run.generator == "lcg15" && run.shards > 0) repeat += Format(" --shards %d", run.shards);
  out += Format("%d scenarios in %.1f s, seed %u (repeat with %s)\n", run.scenariosRun, run.seconds, run.seed,
                repeat.c_str());
  out += SettingsLines(portfolio, report);
  if (report.nonFiniteScenarios > 0) out += "WARNING: " + NonFiniteNote(report) + "\n";
  out += Format("Expected loss %.2f (mean P&L %.2f), unexpected loss %.2f (std. dev.)\n\n", -report.moments.mean,
                report.moments.mean, report.moments.standardDeviation);
  return out;
}

std::string IntervalText(const LossInterval& interval) {
  const auto end = [](const std::optional<double>& value) {
    return value ? Format("%.2f", *value) : std::string("open");
  };
  return "[" + end(interval.low) + ", " + end(interval.high) + "]";
}

// Which levels have contributions, on one line below the figures.
std::string ContributionLevels(const RiskReport& report) {
  std::string with, without;
  for (const LevelContributions& level : report.contributions) {
    if (level.available) {
      with += (with.empty() ? "" : ", ") + LevelName(level.levelBasisPoints);
    } else {
      without += (without.empty() ? "" : ", ") + LevelName(level.levelBasisPoints) + " needs a tail of " +
                 std::to_string(level.tailCount);
    }
  }
  if (with.empty()) return "";  // the contributor table says so
  return "Contributions at " + with + (without.empty() ? "" : "; " + without + " (--tail)") + "\n";
}

// A level with too few tail scenarios shows why instead of its intervals;
// summary.json holds the full note.
std::string LevelTable(const RiskReport& report) {
  std::string out = Format("%-7s %11s %11s  %-20s %s\n", "level", "VaR", "ES", "VaR 95 % interval", "ES 95 % interval");
  for (const LevelRisk& risk : report.levels) {
    const std::string intervals =
        risk.reliable ? Format("%-20s %s", IntervalText(risk.valueAtRiskInterval).c_str(),
                               IntervalText(risk.expectedShortfallInterval).c_str())
                      : Format("unreliable: %lld tail scenario%s (needs %lld)", static_cast<long long>(risk.tailCount),
                               risk.tailCount == 1 ? "" : "s", static_cast<long long>(kReliableTailCount));
    out += Format("%-7s %11.2f %11.2f  %s\n", LevelName(risk.levelBasisPoints).c_str(), risk.valueAtRisk,
                  risk.expectedShortfall, intervals.c_str());
  }
  return out + ContributionLevels(report) + "\n";
}

std::string ContributorTable(const Portfolio& portfolio, const RiskReport& report) {
  if (!report.headline) {
    return "No contributions: the tail is too small for every level (raise --tail).\n\n";
  }
  const LevelContributions& level = report.contributions[*report.headline];
  const double es = report.levels[*report.headline].expectedShortfall;
  std::string out = "Largest contributors to ES at " + LevelName(level.levelBasisPoints) + "\n";
  // The headings and units of report.html's contributor table.
  out += Format("  %-12s %-10s %-12s %15s %11s %12s\n", "asset", "issuer", "kind", "ES contribution", "share of ES",
                "marginal VaR");
  for (std::size_t a : LargestContributors(report, 10)) {
    const Asset& asset = portfolio.assets[a];
    const auto& marginal = level.marginalVar[a];
    out += Format("  %-12s %-10s %-12s %15.2f %9.1f %% %12s\n", Shorten(asset.id, 12).c_str(),
                  Shorten(asset.issuerId, 10).c_str(), Shorten(KindName(asset.kind), 12).c_str(),
                  level.expectedShortfall[a], es != 0 ? 100 * level.expectedShortfall[a] / es : 0.0,
                  marginal ? Format("%.2f", *marginal).c_str() : "n/a");
  }
  return out + "\n";
}

std::string MigrationTable(const RiskReport& report) {
  const MigrationCheck& check = report.migration;
  if (check.scenarios == 0) return "Migration check: not counted (the run was cancelled)\n\n";
  std::string out = Format("Migration check over the run's %d scenarios (realised vs model, %%)\n", check.scenarios);
  out += Format("  %-5s %14s %9s %9s %10s %10s\n", "grade", "issuer-years", "stay", "model", "default", "model");
  for (int r = 0; r < 7; ++r) {
    if (check.issuerYears[r] == 0) continue;
    out += Format("  %-5s %14lld %9.3f %9.3f %10.4f %10.4f\n", RatingName(r + 1),
                  static_cast<long long>(check.issuerYears[r]), 100 * check.realised[r][r], 100 * check.expected[r][r],
                  100 * check.realised[r][7], 100 * check.expected[r][7]);
  }
  return out + "  model: from the thresholds; the AAA column is one minus the rest of the row\n\n";
}

}  // namespace

std::string TerminalSummary(const Portfolio& portfolio, const RiskReport& report, const std::string& outputDirectory) {
  const std::string figures = Header(portfolio, report) + LevelTable(report) + ContributorTable(portfolio, report) + MigrationTable(report);
  if (outputDirectory.empty()) return figures;
  return figures + "Results written to " + outputDirectory + "/\nReport: " + outputDirectory +
         "/report.html (open it in a browser)\n";
}

}  // namespace creditsim::analysis
