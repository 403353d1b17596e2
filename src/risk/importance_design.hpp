// The importance shift of a run, chosen from a short pilot in two stages
// (min(D, kPilotScenarios) scenarios in all, half each, from seeds of their
// own so that the shift does not depend on the run's draws; deterministic
// for the run's seed).
//
// The issuers' part lies in the span of the directions -F^T w_g, F the
// correlation factor (Z = F e) and w_i = LGD_i phi(Phi^-1(PD_i)) over the
// issuers of group g (one group, or one per sector): the directions in
// which the independent shocks raise the expected default loss fastest
// (LGD_i the issuer's exposure less its mean recovery, PD_i its grade's
// default probability); and of the own shock e_i of every issuer whose
// loss given default reaches kOwnShockShare of the plain stage's tail loss
// (a name that large brings a tail loss by its own downgrade or default,
// which no direction shared with the other issuers follows: on the sample,
// one issuer holding a sixth of the value is two grades down or in default
// in most scenarios of the 99.9 % tail).
//
// The plain stage's shift is the mean of the drawn normals over its
// scenarios beyond its VaR at `tailBasisPoints`, projected on that span for
// the issuers (so that a dozen scenarios estimate a few numbers, not N)
// and whole for the three systematic draws: the conditional mean of the
// normals given a tail loss. The refining stage runs under that shift,
// where many more of its scenarios reach the tail, and takes the weighted
// mean of the normals over its weighted tail at `refinedTailBasisPoints`
// (one step of cross-entropy), projected the same way. Every stage's draws
// are recomputed from its seed and the scenario's index, so a stage keeps
// nothing but its P&L and log-weights.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "creditsim/portfolio.hpp"
#include "model/importance_shift.hpp"

namespace creditsim::analysis {

inline constexpr std::int32_t kPilotScenarios = 5000;
inline constexpr int kPilotTailBasisPoints = 9950;
inline constexpr int kRefinedTailBasisPoints = 9950;
// The refining stages (each an equal part of kRefiningShare tenths of the
// pilot's scenarios; the plain stage has the rest).
inline constexpr int kRefiningStages = 1;
inline constexpr std::int32_t kRefiningShare = 5;
// The pilot's stages draw from seeds of their own (the run's plus one and two
// times this), so that the shift does not depend on the run's own draws.
inline constexpr std::uint32_t kPilotSeedOffset = 0x9E3779B9u;
inline constexpr double kShiftedShare = 0.9;
// The share of the pilot's tail loss an issuer's loss given default must
// reach for the shift to take that issuer's own shock on its own.
inline constexpr double kOwnShockShare = 0.125;

struct ImportanceDesign {
  std::shared_ptr<const ImportanceShift> shift;
  std::int32_t pilotScenarios = 0;
  std::int64_t pilotTailScenarios = 0;    // of the plain stage
  std::int64_t refinedTailScenarios = 0;  // of the refining stage (0 without one)
  double issuerNorm = 0;                  // |issuers' part of the shift|
  // The issuers whose own shock the shift takes on its own (ascending).
  std::vector<std::int32_t> ownShockIssuers;
  std::array<double, 3> systematic{};
};

// LGD_i of every issuer: its credit positions' values less their mean
// recoveries (0 for market positions; inactive issuers included).
std::vector<double> LossesGivenDefault(const SimulationInputs& inputs);

// w_i = LGD_i phi(Phi^-1(PD_i)) of every issuer, the rate at which its
// expected default loss grows with its shock (0 for inactive issuers and
// grades that never or always default).
std::vector<double> DefaultWeights(const SimulationInputs& inputs);

// The pilot (min(D, kPilotScenarios) plain scenarios of `inputs` with
// `seed`, philox) and the shift it gives.
// `issuerGroups` (empty, or a group 0, 1, ... per issuer, such as its
// sector) splits the issuers' direction into one per group, and the tail's
// mean of e is projected on all of them: a few numbers more to estimate,
// for a shift that follows which groups the tail's losses come from.
// `scale` multiplies the whole shift and `tailBasisPoints` sets the pilot's
// tail (studies of the design).
ImportanceDesign DesignImportanceShift(const SimulationInputs& inputs, std::uint32_t seed, Engine engine,
                                       double scale = 1, int tailBasisPoints = kPilotTailBasisPoints,
                                       std::span<const int> issuerGroups = {},
                                       int refinedTailBasisPoints = kRefinedTailBasisPoints);

}  // namespace creditsim::analysis
