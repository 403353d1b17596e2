// The importance shift of a run, chosen from a short plain pilot of the
// same seed (its first scenarios, so the pilot is deterministic).
//
// The issuers' part lies along u = -F^T w / |F^T w|, F the correlation
// factor (Z = F e) and w_i = LGD_i phi(Phi^-1(PD_i)): the direction in which
// the independent shocks raise the expected default loss fastest (LGD_i the
// issuer's exposure less its mean recovery, PD_i its grade's default
// probability). Its length, and the three systematic shifts, are the mean
// of u.e and of the systematic draws over the pilot's scenarios beyond its
// 99.5 % VaR: the conditional mean of the drawn normals given a tail loss,
// projected on u so that 25 pilot scenarios estimate one number for the
// issuers instead of N. The pilot's draws are recomputed from the seed and
// the scenario's index, so the pilot keeps nothing but its P&L. A larger
// shift (the 99.95 % design point) collapses the effective sample size
// when the pilot overshoots; the tail mean is the smaller, steadier choice.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "creditsim/portfolio.hpp"
#include "model/importance_shift.hpp"

namespace creditsim::analysis {

inline constexpr std::int32_t kPilotScenarios = 5000;
inline constexpr int kPilotTailBasisPoints = 9950;
inline constexpr double kShiftedShare = 0.9;

struct ImportanceDesign {
  std::shared_ptr<const ImportanceShift> shift;
  std::int32_t pilotScenarios = 0;
  std::int64_t pilotTailScenarios = 0;
  double issuerNorm = 0;  // |issuers' part of the shift|
  std::array<double, 3> systematic{};
};

// The pilot (min(D, kPilotScenarios) plain scenarios of `inputs` with
// `seed`, philox) and the shift it gives.
// `scale` multiplies the whole shift and `tailBasisPoints` sets the pilot's
// tail (studies of the design).
ImportanceDesign DesignImportanceShift(const SimulationInputs& inputs, std::uint32_t seed, Engine engine,
                                       double scale = 1, int tailBasisPoints = kPilotTailBasisPoints);

}  // namespace creditsim::analysis
