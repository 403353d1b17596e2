/*
 * Builds the text of summary.json from a portfolio and its risk report. SummaryJson assembles one
 * ordered JSON object from per-section helpers, so keys appear in the file in the order they are
 * inserted. A section the run could not compute becomes null or gets a companion explanation from
 * NotReplayedText or TailTooSmallText. After assembly, ReplaceNonFinite walks the whole tree and
 * turns NaN and infinities into strings. A warnings array is added when such a value was found or
 * the report counted non-finite scenarios.
 */
#include "risk/summary_json.hpp"

#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "portfolio/field_values.hpp"

namespace creditsim::analysis {
namespace {

using Json = nlohmann::ordered_json;

// [low, high], null for an end the scenarios cannot bound.
Json IntervalJson(const LossInterval& interval) {
  // An interval end that is absent is written as null, so the array always has two slots.
  const auto end = [](const std::optional<double>& value) { return value ? Json(*value) : Json(nullptr); };
  return Json::array({end(interval.low), end(interval.high)});
}

// A level as an object key, spelt as the "level" values are: "0.99".
std::string LevelKey(int levelBasisPoints) { return Json(levelBasisPoints / 10000.0).dump(); }

// Writes null when the value is absent.
Json OptionalJson(const std::optional<double>& value) { return value ? Json(*value) : Json(nullptr); }

// One entry of "levels". `contributions`, `tailSize` and `economicCapital` belong to the same
// level as `risk`.
Json LevelJson(const LevelRisk& risk, const LevelContributions& contributions, std::int32_t tailSize,
               double economicCapital, bool weighted) {
  Json level = {{"level", risk.levelBasisPoints / 10000.0},
                {"tail_scenarios", risk.tailCount},
                {"var", risk.valueAtRisk},
                {"var_interval_95", IntervalJson(risk.valueAtRiskInterval)},
                {"es", risk.expectedShortfall},
                {"es_standard_error", risk.expectedShortfallStandardError},
                {"es_interval_95", IntervalJson(risk.expectedShortfallInterval)},
                {"reliable", risk.reliable},
                {"economic_capital", economicCapital}};
  // Only unreliable levels get a "note"; reliable ones have no such key.
  if (!risk.reliable) level["note"] = UnreliableNote(risk);
  // When contributions are missing, the reason depends on the run. An importance-sampled run
  // (`weighted`) needs the replay of the scenarios. A plain run lacked tail slots, for example
  // "tail too small: needs 500 slots, the run kept 200".
  if (contributions.available) {
    level["contributions"] = "available";
    level["es_contributions_total"] = contributions.expectedShortfallTotal;
  } else if (weighted) {
    level["contributions"] = NotReplayedText();
  } else {
    level["contributions"] = TailTooSmallText(contributions, tailSize);
  }
  return level;
}

Json MigrationJson(const MigrationCheck& check) {
  Json grades = Json::array();
  // Seven source grades, numbered 1 to 7 for RatingName, with row r of each array holding grade r
  // + 1. There is no row for D.
  for (int r = 0; r < 7; ++r) {
    grades.push_back({{"from", RatingName(r + 1)},
                      {"issuer_scenarios", check.issuerYears[r]},
                      {"realised", check.realised[r]},
                      {"expected", check.expected[r]}});
  }
  // The eight column names list the destinations, D included, in the order the per-grade rows use.
  return {{"scenarios", check.scenarios},
          {"columns", {"AAA", "AA", "A", "BBB", "BB", "B", "CCC", "D"}},
          {"expected_is", "the probabilities the migration thresholds stand for; the AAA column is one minus the "
                          "rest of the row"},
          {"grades", grades}};
}

Json ContributorsJson(const Portfolio& portfolio, const RiskReport& report) {
  Json list = Json::array();
  // Without a headline level there is no level to rank by, and the list is empty.
  if (!report.headline) return list;
  const LevelContributions& level = report.contributions[*report.headline];
  // At most ten assets, in the order LargestContributors returns them. Their ES contribution and
  // marginal VaR come from the headline level.
  for (std::size_t a : LargestContributors(report, 10)) {
    list.push_back({{"asset", portfolio.assets[a].id},
                    {"issuer", portfolio.assets[a].issuerId},
                    {"es_contribution", level.expectedShortfall[a]},
                    {"marginal_var", level.marginalVar[a] ? Json(*level.marginalVar[a]) : Json(nullptr)}});
    // An importance-sampled run gets this note on every entry. In a plain run, only entries whose
    // marginal VaR is absent get a reason.
    if (report.run.importance) {
      list.back()["marginal_var_missing"] = "not computed in an importance-sampled run: the tail store keeps no weights";
    } else if (!level.marginalVar[a]) {
      list.back()["marginal_var_missing"] = "the tail holds fewer rest-of-portfolio values for this asset than the level needs";
    }
  }
  return list;
}

Json PartsJson(const LossParts& parts) {
  return {{"default", parts.defaults}, {"migration", parts.migration}, {"market", parts.market}};
}

Json LossSplitJson(const RiskReport& report) {
  // The key "loss_split" then holds null, and SummaryJson adds "loss_split_missing".
  if (!report.split.available) return nullptr;
  Json es = Json::object();
  for (std::size_t l = 0; l < report.levels.size(); ++l) {
    // Keyed by the level's text, for example 9900 basis points gives "0.99", so the keys match the
    // "level" values.
    es[LevelKey(report.levels[l].levelBasisPoints)] = PartsJson(report.split.expectedShortfall[l]);
  }
  return {{"parts_are",
           "default: positions of an issuer that defaulted in the scenario; migration: the other credit positions "
           "(grade change and spread multiplier); market: the market-factor positions"},
          {"expected_loss", PartsJson(report.split.expectedLoss)},
          {"es", es}};
}

Json PercentilesJson(const RiskReport& report) {
  Json points = Json::array();
  for (const LossPercentile& p : report.percentiles) {
    points.push_back({{"percentile", p.levelBasisPoints / 10000.0}, {"rank", p.rank}, {"loss", p.loss}});
  }
  // The definition text differs by run type, because a weighted run ranks by summed weights
  // instead of by count.
  if (report.run.importance) {
    return {{"definition",
             "the weighted quantile, as VaR: minus the P&L at which the weights summed from the worst reach "
             "D (1 - q), at that rank; listed where D (1 - q) >= 1"},
            {"points", points}};
  }
  return {{"definition", "minus the P&L of rank ceil(D (1 - q)) from the worst, as VaR; listed where D (1 - q) >= 1"},
          {"points", points}};
}

// One entry per issuer, sector or rating. Its "es_contribution" maps each report level to a value
// or to null when the entry has none at that level.
Json BreakdownJson(const std::vector<BreakdownEntry>& entries, const RiskReport& report) {
  Json list = Json::array();
  for (const BreakdownEntry& entry : entries) {
    Json es = Json::object();
    for (std::size_t l = 0; l < report.levels.size(); ++l) {
      es[LevelKey(report.levels[l].levelBasisPoints)] = OptionalJson(entry.expectedShortfall[l]);
    }
    list.push_back({{"name", entry.name},
                    {"exposure", entry.exposure},
                    {"expected_loss", OptionalJson(entry.expectedLoss)},
                    {"es_contribution", es}});
  }
  return list;
}

// An empty name for the largest ES holder is written as null, as is a missing ES share.
Json ConcentrationJson(const Concentration& c) {
  return {{"largest_by_exposure", c.largestByExposure},
          {"exposure_share", c.largestExposureShare},
          {"largest_by_es", c.largestByExpectedShortfall.empty() ? Json(nullptr) : Json(c.largestByExpectedShortfall)},
          {"es_share", OptionalJson(c.largestExpectedShortfallShare)},
          {"herfindahl_exposure", c.herfindahl}};
}

Json BreakdownsJson(const RiskReport& report) {
  const Breakdowns& b = report.breakdowns;
  Json out = {{"issuer", BreakdownJson(b.issuer, report)},
              {"sector", BreakdownJson(b.sector, report)},
              {"rating", BreakdownJson(b.rating, report)},
              {"concentration",
               {{"es_level",
                 report.headline ? Json(report.levels[*report.headline].levelBasisPoints / 10000.0) : Json(nullptr)},
                {"issuer", ConcentrationJson(b.issuerConcentration)},
                {"sector", ConcentrationJson(b.sectorConcentration)}}}};
  // Per-position expected loss comes from the replay, so an empty vector gets the replay
  // explanation.
  if (report.positionExpectedLoss.empty()) out["expected_loss_missing"] = NotReplayedText();
  return out;
}

// {"kind": "gaussian"} or {"kind": "t", "dof": nu}.
Json CopulaJson(const RunFacts& run) {
  Json copula = {{"kind", run.copula}};
  // Degrees of freedom are written only when the copula's name equals the Student t copula's name.
  if (run.copula == CopulaName(Copula::kStudentT)) copula["dof"] = run.degreesOfFreedom;
  return copula;
}

// The uniform rule's two means, or the beta recoveries' moments by seniority
// under "beta".
Json RecoveryJson(const RunSettings& model) {
  // Without beta recoveries, only the uniform rule's two means are written.
  if (!model.model.BetaRecoveries()) return {{"mean_a", model.recoveryMeanA}, {"mean_b", model.recoveryMeanB}};
  Json beta = Json::object();
  for (int seniority = 0; seniority < kSeniorities; ++seniority) {
    // Seniorities that have no beta moments are left out of the object.
    if (const auto& moments = model.model.betaRecovery[seniority]) {
      beta[SeniorityName(seniority)] = {{"mean", moments->mean}, {"sd", moments->sd}};
    }
  }
  return {{"beta", beta}};
}

// What the figures were computed with: the run's settings and the model's
// parameters, so that two summaries can be compared without their inputs.
Json SettingsJson(const Portfolio& portfolio, const RunFacts& run) {
  const RunSettings& model = portfolio.settings;
  Json correlation;
  // The sector model gives its two correlations and the number of sector pairs. A plain matrix
  // gives only its source.
  if (portfolio.sectorModel) {
    correlation = {{"source", "sector model"},
                   {"within_sector", portfolio.sectorModel->withinSector},
                   {"between_sectors", portfolio.sectorModel->betweenSectors},
                   {"sector_pairs", portfolio.sectorModel->pairs.size()}};
  } else {
    correlation = {{"source", "matrix"}};
  }
  // "migration" says "thresholds" when the portfolio has no transition matrix.
  return {{"scenarios", run.scenariosRequested},
          {"tail_size", run.tailSize},
          {"seed", run.seed},
          {"shards", run.shards},
          {"engine", run.engine},
          {"generator", run.generator},
          {"volatility",
           {{"spread", model.spreadVolatility}, {"market1", model.market1Volatility}, {"market2", model.market2Volatility}}},
          {"copula", CopulaJson(run)},
          {"recovery", RecoveryJson(model)},
          {"correlation", correlation},
          {"migration", portfolio.transition.empty() ? "thresholds" : "transition matrix"}};
}

// An importance-sampled run: the shift, the pilot, and the effective
// sample size and interval narrowing overall and per level.
Json ImportanceJson(const RiskReport& report) {
  // The caller must have checked that `run.importance` is set, because it is dereferenced without
  // a test.
  const ImportanceShiftFacts& shift = *report.run.importance;
  Json out = {{"figures_are",
               "weighted estimators: each scenario counts by its likelihood ratio exp(log_weight) of the model "
               "against the mixture it was drawn from"},
              {"pilot_scenarios", shift.pilotScenarios},
              {"pilot_tail_scenarios", shift.pilotTailScenarios},
              {"shift",
               {{"issuers_norm", shift.issuerNorm},
                {"spread", shift.systematic[0]},
                {"market1", shift.systematic[1]},
                {"market2", shift.systematic[2]}}},
              {"shifted_share", shift.shiftedShare},
              {"components", shift.components},
              {"large_issuers", shift.largeIssuers}};
  // Without quality figures, only the shift and pilot facts are written.
  if (!report.importance) return out;
  const ImportanceQuality& quality = *report.importance;
  out["effective_sample_size"] = quality.effectiveSize;
  out["mean_weight"] = quality.meanWeight;
  Json levels = Json::array();
  for (const ImportanceLevelQuality& level : quality.levels) {
    levels.push_back({{"level", level.levelBasisPoints / 10000.0},
                      {"tail_scenarios", level.tailScenarios},
                      {"tail_effective_sample_size", level.tailEffectiveSize},
                      {"var_interval_narrowing", level.varNarrowing},
                      {"es_interval_narrowing", level.esNarrowing}});
  }
  out["levels"] = levels;
  return out;
}

// JSON has no NaN or infinity (a writer would put null there): such a figure
// becomes a string that says what it is, and the summary a warning why.
bool ReplaceNonFinite(Json& node) {
  bool replaced = false;
  // Integers cannot be NaN or infinite, so only floating values are tested.
  if (node.is_number_float() && !std::isfinite(node.get<double>())) {
    node = "not a finite number (" + ShortNumber(node.get<double>()) + "): see warnings";
    return true;
  }
  if (node.is_structured()) {
    // The recursive call is placed first so that every child is visited. The other order would
    // stop replacing after the first hit.
    for (Json& child : node) replaced = ReplaceNonFinite(child) || replaced;
  }
  return replaced;
}

}  // namespace

// The digest is zero-padded to 16 lowercase hex digits: 255 becomes "fnv1a64:00000000000000ff".
// That is 24 characters plus the terminator, within the 32-byte buffer.
std::string DigestText(std::uint64_t digest) {
  char text[32];
  std::snprintf(text, sizeof text, "fnv1a64:%016llx", static_cast<unsigned long long>(digest));
  return text;
}

std::string TailTooSmallText(const LevelContributions& level, std::int32_t tailSize) {
  // Example: tailCount 500 and tailSize 200 give "tail too small: needs 500 slots, the run kept
  // 200".
  return "tail too small: needs " + std::to_string(level.tailCount) + " slots, the run kept " + std::to_string(tailSize);
}

std::string NotReplayedText() {
  return "the run was cancelled, so its scenarios were not run a second time, which this figure needs";
}

std::string SummaryJson(const Portfolio& portfolio, const RiskReport& report) {
  const RunFacts& run = report.run;
  Json levels = Json::array();
  // `contributions` and `economicCapital` are indexed by the same i as `levels`, so each must hold
  // at least as many entries.
  for (std::size_t i = 0; i < report.levels.size(); ++i) {
    levels.push_back(LevelJson(report.levels[i], report.contributions[i], run.tailSize, report.economicCapital[i],
                               run.importance.has_value()));
  }
  Json convergence = Json::array();
  for (const ConvergencePoint& point : report.convergence) {
    // One point per checkpoint of the run, each with the convergence level's VaR and ES and their
    // intervals.
    convergence.push_back({{"scenarios", point.scenarios},
                           {"var", point.valueAtRisk},
                           {"es", point.expectedShortfall},
                           {"var_interval_95", IntervalJson(point.valueAtRiskInterval)},
                           {"es_interval_95", IntervalJson(point.expectedShortfallInterval)}});
  }
  // Expected loss is minus the mean P&L, and unexpected loss repeats the standard deviation.
  // "stopped" is null unless the generator's period ended the run.
  Json summary = {{"portfolio", run.portfolio},
                  {"currency", portfolio.currency.empty() ? Json(nullptr) : Json(portfolio.currency)},
                  {"inputs_digest", DigestText(run.digest)},
                  {"seed", run.seed},
                  {"scenarios_requested", run.scenariosRequested},
                  {"scenarios", run.scenariosRun},
                  {"cancelled", run.cancelled},
                  {"stopped", run.stoppedAtPeriod ? Json("generator period") : Json(nullptr)},
                  {"tail_size", run.tailSize},
                  {"shards", run.shards},
                  {"run_seconds", run.seconds},
                  {"issuers", report.issuers},
                  {"assets", report.assets},
                  {"portfolio_value", report.portfolioValue},
                  {"settings", SettingsJson(portfolio, run)},
                  {"pnl",
                   {{"mean", report.moments.mean},
                    {"standard_deviation", report.moments.standardDeviation},
                    {"expected_loss", -report.moments.mean},
                    {"unexpected_loss", report.moments.standardDeviation},
                    {"worst", report.moments.worst},
                    {"best", report.moments.best}}},
                  {"levels", levels},
                  {"contributors_level",
                   report.headline ? Json(report.levels[*report.headline].levelBasisPoints / 10000.0) : Json(nullptr)},
                  {"largest_contributors", ContributorsJson(portfolio, report)},
                  {"var_convergence", {{"level", report.convergenceLevel / 10000.0}, {"points", convergence}}},
                  {"migration_check", MigrationJson(report.migration)},
                  {"loss_percentiles", PercentilesJson(report)},
                  {"loss_split", LossSplitJson(report)},
                  {"breakdowns", BreakdownsJson(report)}};
  if (run.importance) {
    // The flag is added inside "settings" after SettingsJson has built it, and the full importance
    // section goes at the top level.
    summary["settings"]["importance_sampling"] = true;
    summary["importance_sampling"] = ImportanceJson(report);
  }
  if (!report.split.available) summary["loss_split_missing"] = NotReplayedText();
  if (!report.headline) {
    // Without a headline, a weighted run blames the missing replay. A plain run blames a tail too
    // small for every level.
    summary["contributors_missing"] =
        run.importance ? NotReplayedText() : "the tail is too small for every level (raise --tail)";
  }
  Json warnings = Json::array();
  if (report.nonFiniteScenarios > 0) warnings.push_back(NonFiniteNote(report));
  // ReplaceNonFinite runs on the whole summary whether or not a warning exists already. The
  // generic warning is added only when no other warning was given.
  if (ReplaceNonFinite(summary) && warnings.empty()) warnings.push_back("a figure is not a finite number");
  if (!warnings.empty()) summary["warnings"] = warnings;
  // Text from the inputs was checked to be UTF-8; replacing any other byte
  // keeps the file valid JSON whatever reaches it.
  return summary.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace creditsim::analysis
