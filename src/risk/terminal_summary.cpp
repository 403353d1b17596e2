/*
 * Builds the plain-text run summary printed at the end of a run. TerminalSummary joins fixed
 * sections in a set order: the header with run facts and settings, the VaR/ES level table, the
 * loss split with capital and percentiles, the largest contributors, concentration and breakdowns,
 * then the migration check. Each section is a free function that reads only the Portfolio and
 * RiskReport, so the sections share no state and their order is only the order of joining. Columns
 * line up through printf widths in Format and through Column, which cuts and pads names. A section
 * whose data is absent prints a one-line reason instead of its table.
 */
#include "creditsim/risk.hpp"

#include <cstdarg>
#include <cstdio>

#include "portfolio/field_values.hpp"
#include "risk/display_text.hpp"
#include "risk/summary_json.hpp"

namespace creditsim::analysis {
namespace {

// printf into a string: the table's columns are fixed widths.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// vsnprintf writes at most 255 characters plus the terminator, so longer output is cut off and
// never overflows. Each call therefore formats one line or one cell, not a whole table.
std::string Format(const char* format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  return line;
}

// A name in a column `width` characters wide (printf's widths count bytes).
std::string Column(const std::string& text, std::size_t width) { return PadText(ShortenText(text, width), width); }

// An importance-sampled run: the shift and how well the weights did; every
// figure below is weighted.
std::string ImportanceLines(const RiskReport& report) {
  // A run without importance sampling adds nothing here, so SettingsLines can append the result
  // unconditionally.
  if (!report.run.importance) return "";
  const ImportanceShiftFacts& shift = *report.run.importance;
  // shiftedShare is a fraction printed as a whole percent: 0.25 prints as "25 %".
  std::string out = Format(
      "Importance sampling, every figure weighted; shifts from a %d-scenario pilot:\n"
      "  %d shifts drew %.0f %% of the scenarios (the rest plain)\n"
      "  systematic move: issuers %.3f, spread %.3f, market1 %.3f, market2 %.3f\n",
      shift.pilotScenarios, shift.components, 100 * shift.shiftedShare, shift.issuerNorm, shift.systematic[0],
      shift.systematic[1], shift.systematic[2]);
  // The large issuers' falls, as many names a line as fit in 80 columns.
  std::string line = "  falls of their own:";
  for (const std::string& id : shift.largeIssuers) {
    // Before a name is added, the line is flushed if the space and the name would take it past 80
    // display columns, counted with TextWidth rather than bytes. The next line then starts with a
    // three-space indent.
    if (TextWidth(line) + 1 + TextWidth(id) > 80 && line.size() > 2) {
      out += line + "\n";
      line = "   ";
    }
    line += " " + id;
  }
  // With no large issuers, the heading line is dropped rather than printed with nothing after it.
  if (!shift.largeIssuers.empty()) out += line + "\n";
  // The quality figures are optional even on an importance-sampled run; without them only the
  // shift lines appear.
  if (!report.importance) return out;
  const ImportanceQuality& quality = *report.importance;
  out += Format("  effective sample size %.0f of %d (mean weight %.4f)\n", quality.effectiveSize,
                report.run.scenariosRun, quality.meanWeight);
  out += "  in the tail: effective size, intervals narrower than plain (VaR, ES)\n";
  // One row per level: the tail's effective size, then how many times narrower the VaR and ES
  // intervals are than plain sampling's.
  for (const ImportanceLevelQuality& level : quality.levels) {
    out += Format("    %-7s %10.1f %8.1fx %8.1fx\n", LevelName(level.levelBasisPoints).c_str(),
                  level.tailEffectiveSize, level.varNarrowing, level.esNarrowing);
  }
  return out;
}

// The settings and model parameters behind the figures, briefly; the
// report and summary.json give them in full.
std::string SettingsLines(const Portfolio& portfolio, const RiskReport& report) {
  const RunFacts& run = report.run;
  const RunSettings& model = portfolio.settings;
  // A shard count of zero means the scenarios ran as one sequence.
  const std::string shards = run.shards > 0 ? Format("%d shards", run.shards) : std::string("one sequence");
  std::string out = Format("Settings: %s generator, %s engine, %s, tail %d\n", run.generator.c_str(),
                           run.engine.c_str(), shards.c_str(), run.tailSize);
  out += portfolio.sectorModel ? "Correlation: sector model\n" : "Correlation: matrix\n";
  out += "Volatility: spread " + ShortNumber(model.spreadVolatility) + ", market1 " +
         ShortNumber(model.market1Volatility) + ", market2 " + ShortNumber(model.market2Volatility) + "\n";
  // The copula is matched by its name string, so only a Student t run prints its degrees of
  // freedom.
  if (run.copula == CopulaName(Copula::kStudentT)) {
    out += "Copula: t, " + ShortNumber(run.degreesOfFreedom) + " degrees of freedom\n";
  }
  if (model.model.BetaRecoveries()) {
    // Wrapped to the summary's 80 columns.
    std::string line = "Beta recoveries (mean/sd):";
    // Seniorities without beta moments are skipped. Each item goes on the current line unless the
    // line would pass 78 bytes, in which case a new line starts indented by two spaces.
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
    // The last partial line is always flushed; if no seniority had moments, this is the heading
    // alone.
    out += line + "\n";
  } else {
    out += "Recovery means: " + ShortNumber(model.recoveryMeanA) + " (mean_a), " +
           ShortNumber(model.recoveryMeanB) + " (mean_b)\n";
  }
  return out + ImportanceLines(report);
}

std::string Header(const Portfolio& portfolio, const RiskReport& report) {
  const RunFacts& run = report.run;
  // Cutting the portfolio name to 68 characters, keeping its end, holds "Portfolio: " plus the
  // name within 80 columns.
  std::string out = "Portfolio: " + ShortenTextKeepingEnd(run.portfolio, 68) + "\n";
  out += Format("%d issuers, %d positions, value %.2f%s\n", report.issuers, report.assets, report.portfolioValue,
                portfolio.currency.empty() ? "" : (" (amounts in " + portfolio.currency + ")").c_str());
  if (run.cancelled) {
    out += Format("CANCELLED after %d of %d scenarios: the figures cover those only\n", run.scenariosRun,
                  run.scenariosRequested);
  }
  // A cancelled run and one stopped at the generator's period each get their own warning, and both
  // can print.
  if (run.stoppedAtPeriod) {
    out += Format("STOPPED after %d of %d scenarios, before the generator's values would repeat (2^31 draws): "
                  "the figures cover those only\n",
                  run.scenariosRun, run.scenariosRequested);
  }
  // The settings line names the generator; philox's result is the same
  // for every shard count.
  std::string repeat = Format("--seed %u", run.seed);
  // Only lcg15 needs the shard count as well as the seed to repeat a sharded run.
  if (run.generator == "lcg15" && run.shards > 0) repeat += Format(" --shards %d", run.shards);
  out += Format("%d scenarios in %.1f s, seed %u (repeat with %s)\n", run.scenariosRun, run.seconds, run.seed,
                repeat.c_str());
  out += SettingsLines(portfolio, report);
  if (report.nonFiniteScenarios > 0) out += "WARNING: " + NonFiniteNote(report) + "\n";
  // Expected loss is the negated mean P&L: a mean of -12.5 prints as expected loss 12.50.
  out += Format("Expected loss %.2f (mean P&L %.2f), unexpected loss %.2f (std. dev.)\n\n", -report.moments.mean,
                report.moments.mean, report.moments.standardDeviation);
  return out;
}

std::string IntervalText(const LossInterval& interval) {
  // A missing end prints as "open", as happens when a bootstrap's t-point was infinite.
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
  // With no level available, this line is empty and ContributorTable prints the reason instead.
  if (with.empty()) return "";  // the contributor table says so
  // An importance-sampled run's contributions are all weighted tail sums
  // of the second run, and have no marginal VaR.
  if (report.run.importance) return "Contributions at " + with + " (weighted tail sums; no marginal VaR)\n";
  // Each unavailable level is listed with the tail size it needs, followed by a pointer to --tail.
  return "Contributions at " + with + (without.empty() ? "" : "; " + without + " (--tail)") + "\n";
}

// A level with too few tail scenarios shows why instead of its intervals;
// summary.json holds the full note.
std::string LevelTable(const RiskReport& report) {
  std::string out = Format("%-7s %11s %11s  %-20s %s\n", "level", "VaR", "ES", "VaR 95 % interval", "ES 95 % interval");
  for (const LevelRisk& risk : report.levels) {
    // A reliable level shows both intervals. An unreliable one shows its tail effective size when
    // weighted, or else its tail count, with the plural fitted to the count (1 gives "1 tail
    // scenario").
    const std::string intervals =
        risk.reliable ? Format("%-20s %s", IntervalText(risk.valueAtRiskInterval).c_str(),
                               IntervalText(risk.expectedShortfallInterval).c_str())
        : risk.weighted
            ? Format("unreliable: tail effective size %.1f (needs %lld)", risk.tailEffectiveSize,
                     static_cast<long long>(kReliableTailCount))
            : Format("unreliable: %lld tail scenario%s (needs %lld)", static_cast<long long>(risk.tailCount),
                     risk.tailCount == 1 ? "" : "s", static_cast<long long>(kReliableTailCount));
    out += Format("%-7s %11.2f %11.2f  %s\n", LevelName(risk.levelBasisPoints).c_str(), risk.valueAtRisk,
                  risk.expectedShortfall, intervals.c_str());
  }
  return out + ContributionLevels(report) + "\n";
}

std::string ContributorTable(const Portfolio& portfolio, const RiskReport& report) {
  // Without a headline level there are no contributions to list. An importance-sampled run gives
  // the not-replayed reason; any other run blames the tail size.
  if (!report.headline) {
    if (report.run.importance) return "No contributions: " + NotReplayedText() + ".\n\n";
    return "No contributions: the tail is too small for every level (raise --tail).\n\n";
  }
  const LevelContributions& level = report.contributions[*report.headline];
  const double es = report.levels[*report.headline].expectedShortfall;
  std::string out = "Largest contributors to ES at " + LevelName(level.levelBasisPoints) + "\n";
  // The headings and units of report.html's contributor table.
  out += Format("  %-12s %-10s %-12s %15s %11s %12s\n", "asset", "issuer", "kind", "ES contribution", "share of ES",
                "marginal VaR");
  // The indices returned here serve both as positions in portfolio.assets and as positions in the
  // level's per-asset vectors.
  for (std::size_t a : LargestContributors(report, 10)) {
    const Asset& asset = portfolio.assets[a];
    const auto& marginal = level.marginalVar[a];
    // The share is guarded against a zero ES: a contribution of 30 to an ES of 120 prints as 25.0
    // %. A missing marginal VaR prints as n/a.
    out += Format("  %s %s %s %15.2f %9.1f %% %12s\n", Column(asset.id, 12).c_str(),
                  Column(asset.issuerId, 10).c_str(), Column(KindName(asset.kind), 12).c_str(),
                  level.expectedShortfall[a], es != 0 ? 100 * level.expectedShortfall[a] / es : 0.0,
                  marginal ? Format("%.2f", *marginal).c_str() : "n/a");
  }
  return out + "\n";
}

// The loss split, economic capital and the loss percentiles.
std::string LossTables(const RiskReport& report) {
  std::string out;
  // When the split was not computed, one line says why, and economic capital and percentiles still
  // follow.
  if (report.split.available) {
    out += Format("%-10s %11s %11s %11s %11s\n", "loss", "total", "default", "migration", "market");
    const LossParts& el = report.split.expectedLoss;
    out +=
        Format("%-10s %11.2f %11.2f %11.2f %11.2f\n", "EL", -report.moments.mean, el.defaults, el.migration, el.market);
    for (std::size_t l = 0; l < report.levels.size(); ++l) {
      const LossParts& es = report.split.expectedShortfall[l];
      out +=
          Format("%-10s %11.2f %11.2f %11.2f %11.2f\n", ("ES " + LevelName(report.levels[l].levelBasisPoints)).c_str(),
                 report.levels[l].expectedShortfall, es.defaults, es.migration, es.market);
    }
  } else {
    out += "Loss split: not computed (" + NotReplayedText() + ")\n";
  }
  out += "Economic capital (VaR - EL):";
  // Economic capital is indexed in step with report.levels, one figure per level, separated by
  // commas after the first.
  for (std::size_t l = 0; l < report.levels.size(); ++l) {
    out += Format("%s %s %.2f", l == 0 ? "" : ",", LevelName(report.levels[l].levelBasisPoints).c_str(),
                  report.economicCapital[l]);
  }
  out += "\nLoss percentiles (as VaR):";
  // An empty list gets its reason, and the loop below then adds nothing.
  if (report.percentiles.empty()) out += " none (the median needs 2 scenarios)";
  for (std::size_t i = 0; i < report.percentiles.size(); ++i) {
    const LossPercentile& p = report.percentiles[i];
    const std::string item = Format(" %s %.2f", LevelName(p.levelBasisPoints).c_str(), p.loss);
    // Items start a new indented line at i = 0, 4, 8 and so on, giving four per line; the others
    // are joined by commas.
    out += (i % 4 == 0 ? "\n " : ",") + item;
  }
  return out + "\n\n";
}

std::string ShareText(double part, double whole) {
  // Prints n/a rather than dividing when the whole is zero.
  return whole != 0 ? Format("%.1f %%", 100 * part / whole) : std::string("n/a");
}

// Concentration, the rating breakdown and the largest sectors; report.html
// and summary.json have every issuer and sector.
std::string BreakdownTables(const RiskReport& report) {
  const Breakdowns& b = report.breakdowns;
  // Without a headline level, the level name is empty; the ES parts of the concentration lines and
  // tables are then left out or shown as n/a.
  const std::string level = report.headline ? LevelName(report.levels[*report.headline].levelBasisPoints) : "";
  // Names cut to 10 characters keep each line within 80 columns.
  const auto concentration = [&](const char* what, const Concentration& c) {
    std::string line = Format("  largest %s: %s %.1f %% of exposure", what, ShortenText(c.largestByExposure, 10).c_str(),
                              100 * c.largestExposureShare);
    // The ES share is optional, so a concentration line may report exposure only.
    if (c.largestExpectedShortfallShare) {
      line += Format("; %s %.1f %% of ES %s", ShortenText(c.largestByExpectedShortfall, 10).c_str(),
                     100 * *c.largestExpectedShortfallShare, level.c_str());
    }
    return line + "\n";
  };
  std::string out = "Concentration of the credit exposure\n";
  out += concentration("issuer", b.issuerConcentration) + concentration("sector", b.sectorConcentration);
  out += Format("  Herfindahl index of exposure: by issuer %.4f, by sector %.4f\n", b.issuerConcentration.herfindahl,
                b.sectorConcentration.herfindahl);
  if (report.headline) out += "Breakdowns (ES contributions at " + level + ")\n";
  // ES falls back to zero without a headline level, but ShareText is never reached then, because
  // every contribution is nullopt.
  const double es = report.headline ? report.levels[*report.headline].expectedShortfall : 0.0;
  const auto table = [&](const char* heading, const std::vector<BreakdownEntry>& entries, std::size_t rows) {
    std::string text =
        Format("  %-16s %12s %10s %15s %11s\n", heading, "exposure", "exp. loss", "ES contribution", "share of ES");
    for (std::size_t i = 0; i < entries.size() && i < rows; ++i) {
      const BreakdownEntry& entry = entries[i];
      // An entry's ES contribution is taken at the headline level's index, the same level named in
      // the table heading.
      const std::optional<double> contribution =
          report.headline ? entry.expectedShortfall[*report.headline] : std::nullopt;
      text += Format("  %s %12.2f %10s %15s %11s\n", Column(entry.name, 16).c_str(), entry.exposure,
                     entry.expectedLoss ? Format("%.2f", *entry.expectedLoss).c_str() : "n/a",
                     contribution ? Format("%.2f", *contribution).c_str() : "n/a",
                     contribution ? ShareText(*contribution, es).c_str() : "n/a");
    }
    return text;
  };
  // Every rating grade gets a row, but sectors are capped at five, with a count line when more
  // exist.
  out += table("rating grade", b.rating, b.rating.size());
  constexpr std::size_t kSectorRows = 5;
  out += table("sector", b.sector, kSectorRows);
  if (b.sector.size() > kSectorRows) out += Format("  ... %zu sectors in all\n", b.sector.size());
  // An empty positionExpectedLoss means the per-row expected losses were not computed; a note
  // explains the n/a column.
  if (report.positionExpectedLoss.empty()) out += "  exp. loss n/a: " + NotReplayedText() + "\n";
  return out + "\n";
}

std::string MigrationTable(const RiskReport& report) {
  const MigrationCheck& check = report.migration;
  // A check with no scenarios is reported as a cancelled run and prints no table.
  if (check.scenarios == 0) return "Migration check: not counted (the run was cancelled)\n\n";
  std::string out = Format("Migration check over the run's %d scenarios (realised%s vs model, %%)\n",
                           check.scenarios, report.run.importance ? ", weighted," : "");
  out += Format("  %-5s %14s %9s %9s %10s %10s\n", "grade", "issuer-years", "stay", "model", "default", "model");
  // Grades are rows 0 to 6, named by RatingName(r + 1), and grades with no issuer-years are
  // skipped. The diagonal cell is the stay rate and column 7 is default, each printed as a percent
  // beside the model's.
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
  const std::string figures = Header(portfolio, report) + LevelTable(report) + LossTables(report) +
                              ContributorTable(portfolio, report) + BreakdownTables(report) + MigrationTable(report);
  // Without an output directory, only the figures are returned, with no paths to the written
  // files.
  if (outputDirectory.empty()) return figures;
  return figures + "Results written to " + outputDirectory + "/\nReport: " + outputDirectory +
         "/report.html (open it in a browser)\n";
}

}  // namespace creditsim::analysis
