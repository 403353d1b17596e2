/*
 * Flattens a Portfolio into the per-issuer and per-asset arrays of SimulationInputs, then runs the
 * simulation. SimulatePortfolioWith sizes the result and scratch vectors and gathers them into
 * SimulationArrays. It then takes one of three routes: an importance-weighted run in this process,
 * a sharded run through a replaceable simulator, or a single direct call. The replaceable
 * simulator and the process count are process-wide statics set by UseShardedSimulator. Until that
 * is called, the default simulator runs every shard here and reports here.
 */
#include "portfolio/portfolio_simulation.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <utility>

#include "creditsim/portfolio.hpp"
#include "interface/observed_run.hpp"
#include "portfolio/correlation_factorisation.hpp"
#include "portfolio/input_file.hpp"
#include "portfolio/model_settings.hpp"
#include "run/driver.hpp"

namespace creditsim::analysis {
namespace {

// Index i of every asset array is asset i in portfolio order. The function appends to them, so
// `in` must start with them empty.
void FillAssetArrays(const Portfolio& portfolio, SimulationInputs& in) {
  for (const Asset& asset : portfolio.assets) {
    in.assetIssuer.push_back(asset.issuerIndex);
    in.assetFace.push_back(asset.face);
    in.assetValue.push_back(asset.value);
    in.assetTenorLow.push_back(asset.tenorLow);
    in.assetTenorHigh.push_back(asset.tenorHigh);
    in.assetTenorWeight.push_back(asset.tenorWeight);
    in.assetDuration.push_back(asset.duration);
    in.assetKind.push_back(asset.kind);
    in.assetSpread.push_back(asset.spread);
  }
}

// The factor the reader made, or for a portfolio put together by hand, one
// made now and checked the same way.
std::shared_ptr<const std::vector<double>> FactorOf(const Portfolio& portfolio) {
  // The reader's factor is shared through the pointer rather than computed again.
  if (portfolio.factor) return portfolio.factor;
  const CorrelationFactor factored = FactorPortfolioCorrelation(portfolio.correlation, portfolio.issuers.size());
  // A failed factorisation becomes a bad-input error naming the issuer where it stopped, under the
  // portfolio directory or the in-memory name.
  if (const auto failed = factored.failedIssuer) {
    const std::string name = portfolio.directory.empty() ? kPortfolioInMemory : portfolio.directory;
    throw AnalysisError(AnalysisError::Kind::kBadInput, name + ": the correlation matrix cannot be factored (at issuer '" +
                                                            portfolio.issuers[*failed].id + "')");
  }
  return factored.factor;
}

}  // namespace

SimulationInputs BuildSimulationInputs(const Portfolio& portfolio, std::int32_t scenarios, std::int16_t tailSize) {
  SimulationInputs in;
  in.issuerCount = static_cast<std::int32_t>(portfolio.issuers.size());
  in.assetCount = static_cast<std::int32_t>(portfolio.assets.size());
  // Running out of memory while factoring is turned into a run failure, with a size estimate taken
  // from the correlation vector.
  try {
    in.SetFactor(FactorOf(portfolio));
  } catch (const std::bad_alloc&) {
    throw AnalysisError(AnalysisError::Kind::kFailure,
                        "out of memory for the correlation factor of " + std::to_string(in.issuerCount) + " issuers (" +
                            DescribeBytes(portfolio.correlation.size() * sizeof(double)) + ")");
  }
  for (const Issuer& issuer : portfolio.issuers) in.issuerRating.push_back(issuer.rating);
  // All 49 thresholds are copied in their flat order (k - 1) * 7 + (r - 1).
  in.migrationThreshold.assign(portfolio.thresholds.begin(), portfolio.thresholds.end());
  in.spreadTable = portfolio.spreadTable;
  FillAssetArrays(portfolio, in);
  const RunSettings& s = portfolio.settings;
  // The braced values follow the member order of SimulationParameters, so reordering either side
  // silently swaps settings.
  in.parameters = {scenarios,           tailSize,        s.spreadVolatility, s.market1Volatility,
                   s.market2Volatility, s.recoveryMeanA, s.recoveryMeanB};
  in.model = s.model;
  return in;
}

namespace {

// The function-local statics are created on first use and shared by every call in the process.
bool& SimulatorInstalled() {
  static bool installed = false;
  return installed;
}

int& ProcessCount() {
  static int processes = 1;
  return processes;
}

// The default simulator runs all shards through SimulateWithModel in this process and marks the
// result as reported here.
ShardedSimulator& ActiveShardedSimulator() {
  static ShardedSimulator simulator = [](const SimulationArrays& arrays, const SimulationParameters& parameters,
                                         const ShardingOptions& sharding, const SimulationOptions& options,
                                         const ModelSettings& model) {
    return ShardedCall{SimulateWithModel(arrays, parameters, options, sharding, ModelOptionsOf(model), nullptr), true};
  };
  return simulator;
}

}  // namespace

// The tail is cut to the scenario count. For example, 50 scenarios with a tail of 100 keep a tail
// of 50, and a negative scenario count gives a tail of 0. A tail of 0 or less is left as it is.
SimulationParameters WithTailTheScenariosFill(SimulationParameters parameters) {
  if (parameters.tailSize > 0 && parameters.scenarioCount < parameters.tailSize) {
    parameters.tailSize = static_cast<std::int16_t>(std::max(parameters.scenarioCount, 0));
  }
  return parameters;
}

std::uint32_t ClockSeed() { return creditsim::ClockSeed(); }

// Every later sharded run in the process uses this simulator and this process count.
void UseShardedSimulator(ShardedSimulator simulator, int processes) {
  ActiveShardedSimulator() = std::move(simulator);
  SimulatorInstalled() = true;
  ProcessCount() = processes;
}

// This stays true until UseShardedSimulator has been called.
bool ShardsRunInThisProcess() { return !SimulatorInstalled(); }

int ProcessesRunningThisProgram() { return ProcessCount(); }

ShardedCall SimulateShardedInThisProgram(const SimulationArrays& arrays, const SimulationParameters& parameters,
                                         const ShardingOptions& sharding, const SimulationOptions& options,
                                         const ModelSettings& model) {
  return ActiveShardedSimulator()(arrays, parameters, sharding, options, model);
}

SimulationResults SimulatePortfolio(const SimulationInputs& in, const SimulationOptions& options,
                                    const ShardingOptions& sharding) {
  return SimulatePortfolioWith(in, in.parameters, options, sharding, nullptr);
}

SimulationResults SimulatePortfolioWith(const SimulationInputs& in, const SimulationParameters& requested,
                                        const SimulationOptions& options, const ShardingOptions& sharding,
                                        std::shared_ptr<const ImportanceShift> importance) {
  // The clamp comes first so that the tail arrays are never sized beyond the scenarios that can
  // fill them.
  const SimulationParameters parameters = WithTailTheScenariosFill(requested);
  const auto n = static_cast<std::size_t>(in.issuerCount);
  const auto m = static_cast<std::size_t>(in.assetCount);
  // A negative tail size is treated as no tail.
  const auto k = static_cast<std::size_t>(std::max<std::int16_t>(parameters.tailSize, 0));
  // Tail P&L slots and rest P&L slots start at +infinity, which marks them as not yet filled.
  constexpr double kEmpty = std::numeric_limits<double>::infinity();
  const auto d = static_cast<std::size_t>(parameters.scenarioCount);
  SimulationResults out;
  // Scratch arrays of the latest scenario: the report does not use them.
  std::vector<double> percentile, shock, newSpread, pnl, restPnl;
  std::vector<std::int16_t> newRating;
  try {
    out.scenarioPnl.assign(d, 0.0);
    if (importance != nullptr) out.scenarioLogWeight.assign(d, 0.0);
    out.tailPnl.assign(k, kEmpty);
    out.tailAssetPnl.assign(k * m, 0.0);
    out.tailMultiplier.assign(k, 0.0);
    out.tailRestPnl.assign(k * m, kEmpty);
    out.tailRating.assign(k * n, 0);
    for (auto* scratch : {&percentile, &shock}) scratch->assign(n, 0.0);
    for (auto* scratch : {&newSpread, &pnl, &restPnl}) scratch->assign(m, 0.0);
    newRating.assign(n, 0);
  } catch (const std::bad_alloc&) {
    // The estimate counts the scenario P&Ls and the two k x m tail arrays as doubles, plus 2 bytes
    // for each k x n rating. For d = 1e6, k = 100, m = 1000 and n = 500, that is 9.6e6 + 1e5 =
    // 9.7e6 bytes. The scratch and per-tail arrays are left out.
    const double bytes = static_cast<double>(d + 2 * k * m) * sizeof(double) + static_cast<double>(k * n) * 2;
    throw AnalysisError(AnalysisError::Kind::kFailure, "out of memory for the results of " + std::to_string(d) +
                                                           " scenarios with a tail of " + std::to_string(k) + " x " +
                                                           std::to_string(m) + " positions (" + DescribeBytes(bytes) +
                                                           "); run fewer scenarios or a smaller --tail");
  }
  // The entries follow the member order of SimulationArrays. The simulation reaches the scratch
  // vectors and the tail and scenario arrays of `out` through it.
  const SimulationArrays arrays{in.factor,
                                percentile,
                                shock,
                                in.issuerRating,
                                in.migrationThreshold,
                                newRating,
                                in.assetIssuer,
                                in.assetFace,
                                in.assetValue,
                                in.spreadTable,
                                in.assetTenorLow,
                                in.assetTenorHigh,
                                in.assetTenorWeight,
                                in.assetDuration,
                                in.assetKind,
                                in.assetSpread,
                                newSpread,
                                pnl,
                                out.tailPnl,
                                out.tailAssetPnl,
                                out.tailRating,
                                out.tailMultiplier,
                                out.scenarioPnl,
                                restPnl,
                                out.tailRestPnl};
  // An importance shift bypasses the installed sharded simulator, so weighted runs always stay in
  // this process.
  if (importance != nullptr) {
    // This process runs every shard, each writing its scenarios'
    // log-weights beside their P&Ls.
    ModelOptions model = ModelOptionsOf(in.model);
    model.importance = std::move(importance);
    out.outcome = SimulateWithModel(arrays, parameters, options, sharding, model, nullptr, out.scenarioLogWeight);
    // The log-weights are trimmed to the scenarios actually run, matching scenarioPnl below.
    out.scenarioLogWeight.resize(static_cast<std::size_t>(out.outcome.scenariosRun));
  } else if (sharding.shards > 0) {
    const ShardedCall call = SimulateShardedInThisProgram(arrays, parameters, sharding, options, in.model);
    out.outcome = call.outcome;
    out.reportHere = call.reportHere;
  } else {
    out.outcome = SimulateWithModel(arrays, parameters, options, sharding, ModelOptionsOf(in.model), nullptr);
  }
  // The scenario P&Ls are trimmed to scenariosRun, which can be fewer than the d slots sized
  // above.
  out.scenarioPnl.resize(static_cast<std::size_t>(out.outcome.scenariosRun));
  return out;
}

}  // namespace creditsim::analysis
