// One portfolio run as every front end makes it: the request resolved
// against the portfolio's settings, the arrays laid out, one simulation
// call, the report, and the files of the output directory.
#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <string>
#include <vector>
#include <new>

#include "creditsim/risk.hpp"
#include "portfolio/field_values.hpp"
#include "portfolio/model_settings.hpp"
#include "portfolio/portfolio_simulation.hpp"
#include "portfolio/run_memory.hpp"
#include "risk/importance_design.hpp"
#include "risk/scenario_replay.hpp"

namespace creditsim::analysis {
namespace {

[[noreturn]] void Refuse(const std::string& why) { throw AnalysisError(AnalysisError::Kind::kBadInput, why); }

[[noreturn]] void OutOfMemoryForReport(const PortfolioRun& run) {
  throw AnalysisError(AnalysisError::Kind::kFailure,
                      "out of memory while computing the report of " + std::to_string(run.facts.scenariosRun) +
                          " scenarios and " + std::to_string(run.inputs.assetCount) + " positions; nothing written");
}

// No more shards than scenarios: a shard beyond them would run nothing. With
// philox the result is the same for every shard count, so the count is
// lowered; with lcg15 each shard draws its own slice of the generator's
// period, so the count is part of the result and is refused instead.
ShardingOptions ShardsTheScenariosNeed(ShardingOptions sharding, std::int32_t scenarios, Generator generator) {
  if (sharding.shards <= scenarios) return sharding;
  if (generator == Generator::kLcg15) {
    Refuse("shards: " + std::to_string(sharding.shards) + " shards for " + std::to_string(scenarios) +
           " scenarios; with lcg15 each shard draws its own part of the generator's period, so the shard count "
           "changes the result and is not lowered: give at most " + std::to_string(scenarios) +
           " shards (with philox the count is lowered, the result being the same)");
  }
  sharding.shards = scenarios;
  return sharding;
}

}  // namespace

std::int16_t DefaultTailSize(std::int32_t scenarios) {
  return static_cast<std::int16_t>(std::min<std::int64_t>(TailCount(scenarios, 9900), kDefaultTailCap));
}

PortfolioRun RunPortfolio(const Portfolio& portfolio, const RunRequest& request, SimulationOptions options) {
  const ResolvedRun resolved = ResolveRunRequest(portfolio.settings, request);
  const std::int32_t scenarios = resolved.scenarios;
  const std::int16_t tailSize = resolved.tailSize;
  const ModelSettings& model = resolved.model;
  const bool importance = resolved.importanceSampling;
  // Only the 15-bit generator's values repeat; the counter-based one has no
  // period a run could reach.
  if (model.generator == Generator::kLcg15) {
    CheckScenariosWithinPeriod(scenarios, static_cast<std::int64_t>(portfolio.issuers.size()));
  }
  const ShardingOptions sharding = ShardsTheScenariosNeed(request.sharding, scenarios, model.generator);
  // Every process of an MPI job runs the same command: without shards to
  // spread, each would run the whole simulation and write outputs of its
  // own (with a clock seed, different ones into the same directory).
  if (request.sharding.shards <= 0 && ProcessesRunningThisProgram() > 1) {
    Refuse("this program runs as " + std::to_string(ProcessesRunningThisProgram()) +
           " processes; give --shards P to spread the run over them (or run it with creditsim)");
  }
  if (importance && request.sharding.shards > 0 && !ShardsRunInThisProcess()) {
    Refuse("importance sampling runs its shards in one process; this program cannot spread them (run it without "
           "shards, or with creditsim)");
  }

  PortfolioRun run;
  run.inputs = BuildSimulationInputs(portfolio, scenarios, tailSize);
  run.inputs.model = model;
  CheckRunWithinMemory(EstimateRunMemory(run.inputs, sharding, importance), PhysicalMemory());
  options.seed = request.seed ? request.seed : portfolio.settings.seed;
  const auto start = std::chrono::steady_clock::now();
  std::shared_ptr<const ImportanceShift> shift;
  std::optional<ImportanceShiftFacts> shiftFacts;
  if (importance) {
    // The pilot and the run share one seed, drawn here when none was given.
    if (!options.seed) options.seed = ClockSeed();
    // One direction for all issuers: a direction per sector measured no
    // better on the sample.
    const ImportanceDesign design = DesignImportanceShift(run.inputs, *options.seed, options.engine);
    shift = design.shift;
    shiftFacts = ImportanceShiftFacts{design.pilotScenarios,
                                      design.pilotTailScenarios,
                                      design.issuerNorm,
                                      design.systematic,
                                      shift->shiftedShare,
                                      static_cast<std::int32_t>(shift->components.size()),
                                      {}};
    for (const std::int32_t i : design.componentIssuers) {
      shiftFacts->largeIssuers.push_back(portfolio.issuers[static_cast<std::size_t>(i)].id);
    }
  }
  run.results = SimulatePortfolioWith(run.inputs, run.inputs.parameters, options, sharding, shift);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const SimulationOutcome& outcome = run.results.outcome;
  const std::string name = portfolio.directory.empty() ? kPortfolioInMemory : portfolio.directory;
  run.facts = {name,     portfolio.digest,        outcome.seed,      scenarios, outcome.scenariosRun,
               tailSize, sharding.shards,         outcome.cancelled, seconds,   outcome.periodReached};
  run.facts.engine = options.engine == Engine::Reference ? "reference" : "fast";
  run.facts.generator = GeneratorName(run.inputs.model.generator);
  run.facts.copula = CopulaName(model.copula);
  run.facts.degreesOfFreedom = model.degreesOfFreedom;
  run.facts.importance = shiftFacts;
  if (!run.results.reportHere || outcome.scenariosRun == 0) return run;
  try {
    run.report = BuildRiskReport(portfolio, run.inputs, run.results, run.facts);
    CompleteFromReplay(*run.report, run.inputs, options, sharding, run.results.scenarioPnl,
                       {shift, run.results.scenarioLogWeight});
    run.report->breakdowns = ComputeBreakdowns(portfolio, *run.report);
  } catch (const std::bad_alloc&) {
    OutOfMemoryForReport(run);
  }
  return run;
}

std::vector<OutputFile> RunOutputFiles(const Portfolio& portfolio, const PortfolioRun& run) {
  if (!run.report) throw AnalysisError(AnalysisError::Kind::kFailure, "a run without a report has no output files");
  const RiskReport& report = *run.report;
  try {
    return {{"summary.json", SummaryJson(portfolio, report)},
            {"scenario_pnl.csv", ScenarioPnlCsv(run.results)},
            {"tail_scenarios.csv", TailScenariosCsv(portfolio, run.results)},
            {"contributions.csv", ContributionsCsv(portfolio, report)},
            {"report.html", HtmlReport(portfolio, report)}};
  } catch (const std::bad_alloc&) {
    OutOfMemoryForReport(run);
  }
}

}  // namespace creditsim::analysis
