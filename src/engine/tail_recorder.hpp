// The tail stores of one run, fed scenario by scenario in the run's order by
// an engine that computes its scenarios elsewhere (several at a time, on
// more than one thread): each scenario's P&L into scenarioPnl, the main tail
// store and, for a loss, the rest-of-portfolio store, exactly as the fast
// engine records a scenario of its own. Since the scenarios arrive in the
// run's order, ties, NaN and the host's starting tails land where the
// step-by-step run puts them, and nothing is merged afterwards.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/rest_of_portfolio_store.hpp"
#include "engine/tail_index.hpp"
#include "engine/working_memory.hpp"
#include "model/simulation_run.hpp"

namespace creditsim {

class TailRecorder {
 public:
  // Starts from the host's tails as passed; `run` must outlive the recorder.
  explicit TailRecorder(const SimulationRun& run);

  // Scenario s of the run, with P&L `L` (the sum of `assetPnl` in asset
  // order), its spread multiplier, new ratings and log-weight. Writes
  // assetRestPnl for a loss scenario.
  void Record(std::int32_t s, double L, double spreadMultiplier, const double* assetPnl, const RatingCode* ratings,
              double logWeight);

  // Leaves the tails in the host's layout.
  void WriteBack();

  std::size_t Bytes() const { return memory_.Capacity(); }

 private:
  void Layout(WorkingMemory& memory);

  const SimulationRun& run_;
  WorkingMemory memory_;
  TailIndex tails_;
  RestOfPortfolioStore restTails_;
};

}  // namespace creditsim
