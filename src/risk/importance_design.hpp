// The importance mixture of a run, chosen from a short pilot in two stages
// (min(D, kPilotScenarios) scenarios in all, half each, from seeds of their
// own so that the mixture does not depend on the run's draws; deterministic
// for the run's seed).
//
// The issuers' shifts lie in the span of the directions -F^T w_g, F the
// correlation factor (Z = F e) and w_i = LGD_i phi(Phi^-1(PD_i)) over the
// issuers of group g (one group, or one per sector): the directions in
// which the independent shocks raise the expected default loss fastest
// (LGD_i the issuer's exposure less its mean recovery, PD_i its grade's
// default probability); and of the own shock e_i of every large issuer,
// whose loss given default reaches kOwnShockShare of the plain stage's tail
// loss (risk/importance_regimes.hpp).
//
// The plain stage's shift is the mean of the drawn normals over its
// scenarios beyond its VaR at `tailBasisPoints`, projected on that span for
// the issuers (so that a dozen scenarios estimate a few numbers, not N)
// and whole for the three systematic draws: the conditional mean of the
// normals given a tail loss. The refining stage runs under that shift,
// where many more of its scenarios reach the tail, and sorts its weighted
// tail at `refinedTailBasisPoints` into regimes: the scenarios where a large
// issuer has fallen two grades (each counted for the largest such issuer),
// and the rest, the systematic regime. The mixture then has
// - a systematic component: the weighted mean of the normals over the
//   systematic regime (one step of cross-entropy), the issuers' part
//   projected on the group directions alone;
// - a component per large issuer: the systematic component's issuers'
//   direction times the length the issuer's regime has along it, plus the
//   regime's mean along the rest of the issuer's factor row (the issuers
//   it is correlated with, orthogonal to that direction), that
//   regime's mean of the three systematic draws, and the issuer's own shock
//   kOwnShockScale times its design point: the shock at which its
//   correlated shock's mean reaches the threshold of a two-grade fall (set
//   from the model, not from the pilot's noisy mean of that one shock);
// each drawn at the strengths kSystematicLevels of its systematic move (the
// own shock's design point recomputed for each), with the weighted share of
// its regime in the tail, floored at kComponentShareFloor and split evenly
// between the strengths, all scaled to kShiftedShare; the plain model keeps
// the rest. Every stage's draws are recomputed from its seed and the
// scenario's index, so a stage keeps nothing but its P&L and log-weights.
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
// The refining stage's tail, deeper than the plain stage's: its regimes'
// shares and means are those of the tail the run's figures reach.
inline constexpr int kRefinedTailBasisPoints = 9995;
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

// A component's share of the shifted part is at least this, so that a
// regime the pilot saw rarely is still drawn and its weights stay bounded.
inline constexpr double kComponentShareFloor = 0.1;
// A regime's mean of the normals needs this effective number of tail
// scenarios; with fewer, its component takes half the systematic one's move.
inline constexpr double kMinimumRegimeSize = 10;
inline constexpr double kSmallRegimeScale = 0.5;
// A large issuer's own shock goes this far past its design point, so that
// most of its component's scenarios fall (measured on the sample: 1 and 1.5
// gained less).
inline constexpr double kOwnShockScale = 1.2;
// Every regime's component is drawn at two strengths of its systematic move:
// the tail's scenarios in a regime spread widely along it (a large issuer's
// fall needs anything from a mild to a severe year), which one mean serves
// only near its middle.
inline constexpr std::array<double, 2> kSystematicLevels{0.5, 1.2};

// A large issuer's fall in the tail comes with a fall of the issuers it is
// correlated with (its sector) beyond the portfolio's systematic move: its
// regime's mean along the rest of its factor row, sum_{j > C} F(C, j) e_j,
// orthogonal to the systematic direction, is this many times added to its
// components (measured on the sample, seeds 1 to 90: 0.5 and 1.5 gained less than 1).
inline constexpr double kLargeIssuerRowScale = 1;

// How the design is made (the defaults are the product's; studies vary them).
// A component's widths (ImportanceComponent): along the issuers' shared
// direction, and of the spread, market 1 and market 2 draws; 1 for a plain
// mean shift.
struct ComponentWidths {
  double along = 1;
  std::array<double, 3> draws{1, 1, 1};
};

struct ImportanceDesignOptions {
  std::int32_t pilotScenarios = kPilotScenarios;  // at most, with the run's length
  double scale = 1;                               // multiplies every shift
  int tailBasisPoints = kPilotTailBasisPoints;
  std::span<const int> issuerGroups = {};                // empty, or a group 0, 1, ... per issuer
  int refinedTailBasisPoints = kRefinedTailBasisPoints;  // 0: no refining stage
  // false: one shifted component, the whole tail's mean with the large
  // issuers' own shocks at their design points (or, without modelOwnShocks,
  // at the tail's mean).
  bool mixture = true;
  bool modelOwnShocks = true;
  double ownShockScale = kOwnShockScale;  // multiplies each large issuer's design-point shock
  // Two regimes and components per large issuer: fallen two grades short
  // of default, its shock's design point at the fall threshold, and in
  // default, at the default threshold.
  bool splitDefaults = false;
  // Each regime's component repeated with its systematic move times each of
  // these (empty: once as it is).
  std::vector<double> systematicLevels{kSystematicLevels.begin(), kSystematicLevels.end()};
  double shiftedShare = kShiftedShare;
  double shareFloor = kComponentShareFloor;
  // >= 0: each large issuer's component takes this times the systematic
  // component's move instead of its regime's own.
  double largeIssuerSystematicScale = -1;
  // The widths of the systematic component's densities and of each large
  // issuer's (the product's are plain mean shifts).
  ComponentWidths systematicWidths;
  ComponentWidths largeIssuerWidths;
  // Each large issuer's own shock drawn given the rest of its component's
  // draws (ConditionalOwnShock): ownShockScale times the design point at
  // the component's mean rest, moved against the rest's deviation from that
  // mean by conditionalSlope of it (1: the mean of its correlated shock
  // stays where the mean rest puts it, whatever the rest; 0: the fixed
  // shift).
  // Each large issuer's components also move the rest of its row (the
  // other issuers' part of its correlated shock, beyond the systematic
  // direction) by this times its regime's mean along it, times their level
  // (0: not at all).
  double largeIssuerRowScale = kLargeIssuerRowScale;
  bool conditionalOwnShocks = false;
  double conditionalSlope = 1;
};

struct ImportanceDesign {
  std::shared_ptr<const ImportanceShift> shift;
  std::int32_t pilotScenarios = 0;
  std::int64_t pilotTailScenarios = 0;    // of the plain stage
  std::int64_t refinedTailScenarios = 0;  // of the refining stage (0 without one)
  double issuerNorm = 0;                  // |issuers' part of the systematic component|
  // The issuers whose own shock the shift takes on its own (ascending).
  std::vector<std::int32_t> ownShockIssuers;
  // Those with components of their own in the mixture (ascending).
  std::vector<std::int32_t> componentIssuers;
  std::array<double, 3> systematic{};  // of the systematic component
};

// LGD_i of every issuer: its credit positions' values less their mean
// recoveries (0 for market positions; inactive issuers included).
std::vector<double> LossesGivenDefault(const SimulationInputs& inputs);

// w_i = LGD_i phi(Phi^-1(PD_i)) of every issuer, the rate at which its
// expected default loss grows with its shock (0 for inactive issuers and
// grades that never or always default).
std::vector<double> DefaultWeights(const SimulationInputs& inputs);

// The pilot (min(D, kPilotScenarios) plain scenarios of `inputs` with
// `seed`, philox) and the mixture it gives.
// `issuerGroups` (empty, or a group 0, 1, ... per issuer, such as its
// sector) splits the issuers' direction into one per group, and the tail's
// mean of e is projected on all of them: a few numbers more to estimate,
// for a shift that follows which groups the tail's losses come from.
ImportanceDesign DesignImportanceShift(const SimulationInputs& inputs, std::uint32_t seed, Engine engine,
                                       const ImportanceDesignOptions& design = {});

}  // namespace creditsim::analysis
