// Who sees each scenario as it completes: an internal hook for analyses that
// run the same scenarios again (the same seed gives the same bits) and need
// more of each scenario than the host's arrays keep, such as every asset's
// P&L beyond a VaR or every issuer's new rating. A Simulate call never has
// one; engines check a null pointer once per scenario and do nothing else.
#pragma once

#include <cstdint>
#include <span>

#include "model/simulation_run.hpp"

namespace creditsim {

class ScenarioObserver {
 public:
  virtual ~ScenarioObserver() = default;

  // Called after scenario `scenario` of the observed run, in scenario order,
  // on the thread that completed it: `pnl` is its P&L, `logWeight` the log
  // of its importance weight (0 unless the run samples by importance;
  // model/importance_shift.hpp), `assetPnl` every
  // asset's P&L (M values) and `newRatings` every issuer's new rating (N
  // values; inactive issuers keep kInactive). The spans live only during
  // the call.
  virtual void Observe(std::int64_t scenario, double pnl, double logWeight, std::span<const double> assetPnl,
                       std::span<const RatingCode> newRatings) = 0;

  // The observer of one shard of a sharded run, whose first scenario is
  // `firstScenario` of the merged run; it is called from the thread that
  // runs the shard and must report global scenario indices. Shards run
  // side by side may be called from different threads, so an observer
  // that sums must give each shard its own.
  virtual ScenarioObserver& ForShard(std::int32_t shard, std::int64_t firstScenario) = 0;
};

}  // namespace creditsim
