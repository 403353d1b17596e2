#include "interface/observed_run.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "interface/public_types.hpp"
#include "interface/run_simulation_call.hpp"
#include "interface/simulation_validation.hpp"
#include "interface/thread_run_claim.hpp"

namespace creditsim {
namespace {

// A mixture the engines can run: one value per issuer in every shift and
// every move a component takes, the offsets on issuers of the run, positive finite widths, conditional own
// shocks it can draw, shares that are
// probabilities and leave the plain component its part (a share of 1 would leave weights unbounded).
void CheckImportanceShift(const ImportanceShift& shift, std::int32_t issuerCount) {
  const auto n = static_cast<std::size_t>(issuerCount);
  const auto refuse = [](const char* what) { throw Error(CREDITSIM_ERROR_OPTION, what); };
  if (shift.direction.size() != n) refuse("the importance shift needs one value per issuer");
  for (const ImportanceComponent& component : shift.components) {
    if (component.issuer.size() != n) refuse("the importance shift needs one value per issuer");
    for (const auto& [index, coefficient] : component.moves) {
      if (index >= shift.moves.size() || shift.moves[index].size() != n || !std::isfinite(coefficient)) {
        refuse("an importance component's move needs one value per issuer");
      }
    }
    for (const auto& offset : component.offsets) {
      if (offset.first < 0 || offset.first >= issuerCount) refuse("an importance offset names no issuer of the run");
    }
    if (!(component.share >= 0)) refuse("an importance component's share must be at least 0");
    // A width of 0 or below, or not finite, is no density.
    bool widthsPositive = component.width > 0 && std::isfinite(component.width);
    for (const double t : component.systematicWidth) widthsPositive = widthsPositive && t > 0 && std::isfinite(t);
    if (!widthsPositive) refuse("an importance component's widths must be positive and finite");
    if (!component.widthDirection.empty() && component.widthDirection.size() != n) {
      refuse("the importance shift needs one value per issuer");
    }
    // A conditional own shock: an issuer of the run, its factor row from the
    // diagonal on with a positive diagonal, a finite target, and no width
    // along the issuers (which would mix the own shock into the rest).
    const ConditionalOwnShock& conditional = component.conditional;
    if (conditional.issuer >= 0) {
      if (conditional.issuer >= issuerCount) refuse("an importance offset names no issuer of the run");
      const auto own = static_cast<std::size_t>(conditional.issuer);
      if (conditional.row == nullptr || conditional.row->size() != n - own || !((*conditional.row)[0] > 0) ||
          !std::isfinite((*conditional.row)[0]) || !std::isfinite(conditional.target)) {
        refuse("a conditional own shock needs its issuer's factor row, a positive diagonal and a finite target");
      }
      if (!component.widthDirection.empty()) {
        refuse("a conditional own shock needs width 1 along the issuers");
      }
    }
  }
  if (!(shift.shiftedShare < 1)) refuse("the importance mixture must leave the plain model a share");
}

}  // namespace

SimulationOutcome SimulateWithModel(const SimulationArrays& arrays, const SimulationParameters& parameters,
                                    const SimulationOptions& options, const ShardingOptions& sharding,
                                    const ModelOptions& model, ScenarioObserver* observer,
                                    std::span<double> scenarioLogWeight) {
  // The analysis layer refuses a model its generator cannot draw, and so
  // does this entry point, so that no engine runs a mix it does not define.
  if (const auto need = UnmetGeneratorNeed(model, model.importance != nullptr)) {
    throw Error(CREDITSIM_ERROR_OPTION, *need == CounterGeneratorNeed::kImportanceSampling
                                            ? "importance sampling needs the counter-based generator"
                                            : "the t copula and beta recoveries need the counter-based generator");
  }
  const ThreadRunClaim claim;
  SimulationRun run = ValidateSimulation(arrays, parameters);
  if (model.importance != nullptr) CheckImportanceShift(*model.importance, run.issuerCount);
  run.observer = observer;
  if (!scenarioLogWeight.empty()) {
    if (scenarioLogWeight.size() < static_cast<std::size_t>(run.scenarioCount)) {
      throw Error(CREDITSIM_ERROR_OPTION, "the log-weights' array is shorter than the scenario count");
    }
    run.scenarioLogWeight = scenarioLogWeight.data();
  }
  run.model = model;
  if (sharding.shards <= 0) return RunSimulationCall(run, options);
  return WithPublicErrors([&] { return RunShardedCall(run, sharding, options); });
}

}  // namespace creditsim
