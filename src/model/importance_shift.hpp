// Importance sampling of the independent normals: each scenario draws from
// the defensive mixture
//   q = sum_k a_k N(mu_k, I) + a_0 N(0, I)
// over the N issuer shocks and the three systematic draws (the spread shock
// and both market factors): K shifted components, each with its shift mu_k
// and share a_k, and the plain model with the rest a_0 = 1 - sum_k a_k. A
// scenario of component k adds mu_k to each normal after its quantile;
// which component a scenario takes is a uniform of its own stream. Its
// weight is the likelihood ratio of the plain model against the whole
// mixture (the balance heuristic), so that every scenario, whichever
// component drew it, is weighted the same way and no weight exceeds 1 / a_0:
//   p(x) / q(x) = 1 / (sum_k a_k exp(mu_k.x - |mu_k|^2 / 2) + a_0),
// x the normals the scenario used. The t copula's mixing draw and the
// recovery uniforms are not shifted, so the ratio is that of the normals
// alone.
//
// The issuers' parts of the components share a few dense vectors:
// component k's is scale_k times the mixture's `direction`, plus its
// coefficients times the mixture's shared `moves` (a large issuer's move
// along the rest of its factor row, shared by that issuer's components),
// plus sparse offsets of its own (a large issuer's own shock), so that a
// scenario's K dot products cost one pass over the N issuers for the
// direction and the moves together, and a few terms each.
//
// A component may also be wider than the plain model: along the unit
// direction d = direction / |direction| its issuer shocks have standard
// deviation s_k (x = z + (s_k - 1)(d.z) d + mu_k, z the plain normals),
// and each systematic draw its own width t_j (x_j = t_j z_j + mu_j). Its
// density ratio against the plain model stays a few terms:
//   log(q_k(x) / p(x)) = mu_k.x - |mu_k|^2 / 2
//                        + u^2 (1 - 1 / s_k^2) / 2 - log s_k     u = d.x - d.mu_k
//                        + sum_j v_j^2 (1 - 1 / t_j^2) / 2 - log t_j     v_j = x_j - mu_j
// where d.x is the shared dot product over |direction|. It was meant for a
// tail that needs a large issuer's fall over a wide range of systematic
// moves, which a mean shift serves only in its middle; on the sample no
// width gained against mean shifts, and the design leaves every width at 1.
//
// A component may instead draw one issuer C's own shock given the rest of
// its normals: every other normal is shifted as above, then
//   x_C = z_C + m(x),   m(x) = min(0, (target - sum_{j > C} F(C, j) x_j) / F(C, C))
// the shift that puts the mean of C's correlated shock at `target` (at or
// beyond its fall threshold) given the drawn rest, never upwards. A fixed
// own shift serves one systematic level; this one follows each scenario's.
// The component's density is q_rest(x without C) phi(x_C - m(x)), so its
// log-ratio against the plain model is the rest's mean-shift terms (mu_k
// with a zero entry for C) plus m x_C - m^2 / 2. The sum over j > C is one
// pass over C's row, shared by C's components in the weight.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace creditsim {

// A large issuer's own shock drawn given the scenario's other normals.
struct ConditionalOwnShock {
  std::int32_t issuer = -1;  // -1: none (the component is a plain mean shift there)
  // The issuer's row of the correlation factor from its diagonal on:
  // F(C, C), F(C, C + 1), ..., F(C, N - 1); shared by its components.
  std::shared_ptr<const std::vector<double>> row;
  double target = 0;  // the mean of C's correlated shock given the rest
  // How much of the rest's sum the shift undoes: m = min(0, (target -
  // restSlope * rest) / F(C, C)); 1 puts the mean at the target whatever the
  // rest, 0 is a fixed shift.
  double restSlope = 1;
};

struct ImportanceComponent {
  std::vector<double> issuer;          // one per issuer, added to its independent shock
  std::array<double, 3> systematic{};  // the spread shock's, market factor 1's and 2's
  double share = 0;                    // a_k
  // How `issuer` is made: scale times the mixture's direction, then each
  // of its moves times its coefficient, then each offset added to its
  // issuer's entry.
  double scale = 1;
  std::vector<std::pair<std::size_t, double>> moves;  // (index into ImportanceShift::moves, coefficient)
  std::vector<std::pair<std::int32_t, double>> offsets;
  double halfSquaredNorm = 0;  // |mu_k|^2 / 2, over the issuers in order, then the three
  double logShare = 0;         // log a_k, worked out once for every scenario's weight
  // The widths (1: a plain mean shift): along the mixture's unit direction,
  // and of the spread shock's, market factor 1's and 2's draws. Each must
  // be positive and finite; a run refuses others.
  double width = 1;
  std::array<double, 3> systematicWidth{1, 1, 1};
  // What the widths make, set by Mixture: whether any width differs from 1;
  // the unit direction the issuers widen along (empty when they do not, as
  // when the mixture's direction is zero: a width along no direction is
  // dropped); d.mu_k; (1 - 1 / width^2) / 2 per widened normal; and the sum
  // of the logs of the widths, the log of the determinant.
  bool widened = false;
  std::vector<double> widthDirection;
  double meanAlongWidth = 0;
  double widthCurvature = 0;
  std::array<double, 3> systematicCurvature{};
  double logDeterminant = 0;
  // With an issuer, that issuer's own shock is drawn given the rest (above):
  // Mixture replaces the component's offsets on it by the one that cancels
  // the direction's entry, so that its mean-shift entry is 0. It needs width
  // 1 along the issuers; a run refuses others.
  ConditionalOwnShock conditional;
};

struct ImportanceShift {
  std::vector<double> direction;  // the issuers' direction the components share
  // Further issuer vectors components take multiples of, one value per issuer.
  std::vector<std::vector<double>> moves;
  std::vector<ImportanceComponent> components;
  double shiftedShare = 0;          // sum of the components' shares, 1 - a_0
  double logPlainShare = 0;         // log a_0 = log(1 - shiftedShare)
  double inverseDirectionNorm = 0;  // 1 / |direction|, 0 for a zero direction

  // One shifted component: `issuer` and `systematic` with share `shiftedShare`.
  static ImportanceShift Of(std::vector<double> issuer, std::array<double, 3> systematic, double shiftedShare);

  // The mixture of `components` over `direction` and `moves`: each
  // component's issuer shift and half squared norm computed from its scale,
  // moves, offsets and systematic part, the logs of the shares, and what
  // its widths make (those members are overwritten).
  // An offset on an issuer outside the direction, a move that is not there
  // or not one value per issuer, is kept but not applied; a run refuses
  // such a mixture.
  static ImportanceShift Mixture(std::vector<double> direction, std::vector<ImportanceComponent> components,
                                 std::vector<std::vector<double>> moves = {});
};

// sum_{j > C} F(C, j) x_j of a conditional own shock, over the row in
// ascending order, and the shift m of C's own shock it gives.
double ConditionalRest(const ConditionalOwnShock& conditional, const double* issuerNormals, std::size_t issuers);
double ConditionalOwnShift(const ConditionalOwnShock& conditional, double rest);

// The component scenario `scenario` of a run keyed by `seed` takes: the
// first whose cumulative share exceeds uniform 0 of its importance stream,
// or null for the plain one.
const ImportanceComponent* ScenarioComponent(const ImportanceShift& shift, std::uint32_t seed, std::uint64_t scenario);

// The shocks of a scenario of `component` from the plain normals `normals`
// (N issuers, or the three systematic draws), in place: widened along the
// component's unit direction (d.z over the issuers in ascending order,
// then each z_i + (s - 1)(d.z) d_i) and then shifted; without a width
// each is z_i + mu_i alone; a conditional own shock is shifted last, by
// m of the shifted rest. Both engines draw through these.
void ShiftIssuerNormals(const ImportanceComponent& component, double* normals, std::size_t issuers);
void ShiftSystematicNormals(const ImportanceComponent& component, double* draws);

// The scenario's log-weight log(p(x) / q(x)) from the normals it used:
// the N issuer shocks (`issuerNormals`, shift included) and the three
// systematic draws. direction.x and each move's m.x sum the issuers in
// ascending order (in one pass, each sum a chain of its own); each
// component's mu_k.x is scale_k times direction.x, plus its moves'
// coefficients times theirs in order, plus its offsets' terms in order,
// plus the spread, market 1 and market 2 terms; a widened component adds
// its width terms (along the direction, then the spread, market 1 and
// market 2 draws) less its log-determinant; a conditional own shock adds
// m x_C - m^2 / 2 (the rest's sum taken once per issuer and scenario, for
// consecutive components of one issuer); the mixture's log-sum is
// taken around its largest term, so that none overflows.
double ImportanceLogWeight(const ImportanceShift& shift, const double* issuerNormals, std::size_t issuers,
                           const double* systematicNormals);

}  // namespace creditsim
