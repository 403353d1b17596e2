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
// The issuers' parts of the components share one direction: component k's
// is scale_k times the mixture's `direction` plus offsets on a few issuers
// of its own (a large issuer's own shock), so that a scenario's K dot
// products cost one over the N issuers and a few terms each.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace creditsim {

struct ImportanceComponent {
  std::vector<double> issuer;          // one per issuer, added to its independent shock
  std::array<double, 3> systematic{};  // the spread shock's, market factor 1's and 2's
  double share = 0;                    // a_k
  // How `issuer` is made: scale times the mixture's direction, then each
  // offset added to its issuer's entry.
  double scale = 1;
  std::vector<std::pair<std::int32_t, double>> offsets;
  double halfSquaredNorm = 0;  // |mu_k|^2 / 2, over the issuers in order, then the three
};

struct ImportanceShift {
  std::vector<double> direction;  // the issuers' direction the components share
  std::vector<ImportanceComponent> components;
  double shiftedShare = 0;  // sum of the components' shares, 1 - a_0

  // One shifted component: `issuer` and `systematic` with share `shiftedShare`.
  static ImportanceShift Of(std::vector<double> issuer, std::array<double, 3> systematic, double shiftedShare);

  // The mixture of `components` over `direction`: each component's issuer
  // shift and half squared norm computed from its scale, offsets and
  // systematic part (its `issuer` and `halfSquaredNorm` are overwritten).
  // An offset on an issuer outside the direction is kept but not applied;
  // a run refuses such a mixture.
  static ImportanceShift Mixture(std::vector<double> direction, std::vector<ImportanceComponent> components);
};

// The component scenario `scenario` of a run keyed by `seed` takes: the
// first whose cumulative share exceeds uniform 0 of its importance stream,
// or null for the plain one.
const ImportanceComponent* ScenarioComponent(const ImportanceShift& shift, std::uint32_t seed, std::uint64_t scenario);

// The scenario's log-weight log(p(x) / q(x)) from the normals it used:
// the N issuer shocks (`issuerNormals`, shift included) and the three
// systematic draws. direction.x sums the issuers in ascending order; each
// component's mu_k.x is scale_k times it, plus its offsets' terms in order,
// plus the spread, market 1 and market 2 terms; the mixture's log-sum is
// taken around its largest term, so that none overflows.
double ImportanceLogWeight(const ImportanceShift& shift, const double* issuerNormals, std::size_t issuers,
                           const double* systematicNormals);

}  // namespace creditsim
