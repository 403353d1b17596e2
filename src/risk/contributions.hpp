// Who contributes to the tail: per asset, its share of expected shortfall
// and its marginal VaR, from the tail store a run leaves behind, or (for
// ES at levels the tail does not cover) from sums over a second run of the
// scenarios (scenario_replay.hpp).
//
// ES contribution at level a: minus the average of the asset's P&L over the
// m worst scenarios (m as in risk_measures.hpp). The worst scenarios' asset
// P&Ls add up to their portfolio P&L, so the contributions add up to the
// portfolio ES (to rounding).
// Marginal VaR: portfolio VaR minus the VaR of the portfolio without the
// asset, where the latter is minus the m-th lowest "scenario P&L less the
// asset's P&L". The store keeps those values for loss scenarios only; a
// scenario without a portfolio loss could only rank among them if the
// asset alone gained more than the m-th worst rest-of-portfolio loss.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "creditsim/risk.hpp"

namespace creditsim::analysis {

// The tail arrays of a run, K slots, M assets; unfilled slots hold +inf.
struct TailView {
  std::int32_t slots = 0;   // K
  std::int32_t assets = 0;  // M
  std::span<const double> tailPnl;       // K
  std::span<const double> tailAssetPnl;  // K x M, slot-major
  std::span<const double> tailRestPnl;   // K x M, slot-major
};

// Slots the run filled (the tail starts as +inf and fills from the front).
std::int32_t FilledSlots(std::span<const double> tailPnl);

LevelContributions ComputeContributions(const TailView& tail, std::int64_t scenarios, int levelBasisPoints,
                                        double portfolioVar);

// A level's contributions from each asset's P&L summed over its m worst
// scenarios: ES contribution -(sum / m); no marginal VaR (that needs the
// tail store's rest-of-portfolio values).
LevelContributions ContributionsFromSums(std::span<const double> assetSums, int levelBasisPoints,
                                         std::int64_t tailCount);

// The level whose contributions the report ranks: 99 %, else 99.9 %, else
// 95 %, the first available; nothing when none is.
std::optional<std::size_t> HeadlineLevel(const std::vector<LevelContributions>& contributions);

}  // namespace creditsim::analysis
