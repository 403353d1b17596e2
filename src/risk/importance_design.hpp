// The importance shift of a run, chosen from a short plain pilot of the
// same seed (its first scenarios, so the pilot is deterministic).
//
// The issuers' part lies in the span of the directions -F^T w_g, F the
// correlation factor (Z = F e) and w_i = LGD_i phi(Phi^-1(PD_i)) over the
// issuers of group g (one group, or one per sector): the directions in
// which the independent shocks raise the expected default loss fastest
// (LGD_i the issuer's exposure less its mean recovery, PD_i its grade's
// default probability). The shift is the mean of the drawn normals over
// the pilot's scenarios beyond its 99.5 % VaR, projected on that span for
// the issuers (so that 25 pilot scenarios estimate a few numbers, not N)
// and whole for the three systematic draws: the conditional mean of the
// normals given a tail loss. The pilot's draws are recomputed from the
// seed and the scenario's index, so the pilot keeps nothing but its P&L.
// Larger shifts measured worse on the sample (docs/risk-measures.md): they
// collapse the tail's effective sample size.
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
inline constexpr double kShiftedShare = 0.9;
// The share of the pilot's tail loss an issuer's loss given default must
// reach for the shift to take that issuer's own shock on its own.
inline constexpr double kOwnShockShare = 0.125;

struct ImportanceDesign {
  std::shared_ptr<const ImportanceShift> shift;
  std::int32_t pilotScenarios = 0;
  std::int64_t pilotTailScenarios = 0;
  double issuerNorm = 0;  // |issuers' part of the shift|
  // The issuers whose own shock the shift takes on its own (ascending).
  std::vector<std::int32_t> ownShockIssuers;
  std::array<double, 3> systematic{};
};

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
                                       std::span<const int> issuerGroups = {});

}  // namespace creditsim::analysis
