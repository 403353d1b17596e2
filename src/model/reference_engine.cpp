// The step-by-step engine: each scenario runs the four stages in order
// directly on the host's arrays. It is the definition the fast engine is
// tested against.
#include <cstddef>

#include "model/importance_shift.hpp"
#include "model/migrate_issuers.hpp"
#include "model/revalue_assets.hpp"
#include "model/scenario_engine.hpp"
#include "model/scenario_observer.hpp"
#include "model/tail_store.hpp"

namespace creditsim {
namespace {

// Holds the run and the source by reference, so both must outlive the engine; beyond the key it
// keeps no scenario state of its own.
class ReferenceEngine final : public ScenarioEngine {
 public:
  // A run of the counter-based generator is keyed by the seed the source
  // was just given.
  ReferenceEngine(const SimulationRun& run, RandomSource& source)
      : run_(run), source_(source), philoxSeed_(source.State()) {}

  void RunScenarios(std::int32_t first, std::int32_t last) override {
    const bool philox = run_.model.generator == GeneratorKind::kPhilox;
    for (std::int32_t s = first; s < last; ++s) {
      // RevalueAssets adds each asset's P&L onto this entry, so it must start at 0 in every
      // scenario.
      run_.scenarioPnl[s] = 0;
      ScenarioFactors factors;
      double logWeight = 0;
      if (philox) {
        const PhiloxScenario draws =
            PhiloxScenarioOf(philoxSeed_, static_cast<std::uint64_t>(run_.firstScenario + s), run_.model);
        MigrateIssuers(run_, draws);
        // The three systematic normals are taken once and serve both the factors and the
        // importance weight, so the weight belongs to the very draws that moved the market.
        double systematic[3];
        draws.SystematicDraws(systematic);
        factors = FactorsOfDraws(run_, systematic[0], systematic[1], systematic[2]);
        if (run_.model.importance != nullptr) {
          logWeight = ImportanceLogWeight(*run_.model.importance, run_.issuerShock,
                                          static_cast<std::size_t>(run_.issuerCount), systematic);
        }
        RevalueAssets(run_, s, factors, draws);
      } else {
        // The sequential source is read in this fixed order (migration, three systematic values,
        // then one recovery per defaulted credit asset); reordering these calls would change every
        // scenario's values.
        MigrateIssuers(run_, source_);
        factors = DrawSystematicFactors(run_, source_);
        RevalueAssets(run_, s, factors, source_);
      }
      // Reads this scenario's assetPnl and issuerNewRating, so it must run before the next
      // scenario overwrites them.
      UpdateTailStore(run_, s, factors.spreadMultiplier);
      if (run_.scenarioLogWeight != nullptr) run_.scenarioLogWeight[s] = logWeight;
      if (run_.observer != nullptr) {
        run_.observer->Observe(s, run_.scenarioPnl[s], logWeight,
                               {run_.assetPnl, static_cast<std::size_t>(run_.assetCount)},
                               {run_.issuerNewRating, static_cast<std::size_t>(run_.issuerCount)});
      }
    }
  }

  // Nothing is pending: each scenario has already written the host's arrays in place.
  void Complete() override {}

 private:
  const SimulationRun& run_;
  RandomSource& source_;
  const std::uint32_t philoxSeed_;
};

}  // namespace

std::unique_ptr<ScenarioEngine> MakeReferenceEngine(const SimulationRun& run, RandomSource& source) {
  return std::make_unique<ReferenceEngine>(run, source);
}

}  // namespace creditsim
