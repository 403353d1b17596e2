// Importance sampling of the independent normals: each scenario draws from
// the defensive mixture q = share * N(mu, I) + (1 - share) * N(0, I) over
// the N issuer shocks and the three systematic draws (the spread shock and
// both market factors), where mu is the shift. A scenario of the shifted
// component adds mu to each normal after its quantile; which component a
// scenario takes is a uniform of its own stream. Its weight is the
// likelihood ratio of the plain model against the whole mixture (the
// balance heuristic), so that every scenario, shifted or not, is weighted
// the same way:
//   p(x) / q(x) = 1 / (share * exp(mu.x - |mu|^2 / 2) + 1 - share),
// x the normals the scenario used. The t copula's mixing draw and the
// recovery uniforms are not shifted, so the ratio is that of the normals
// alone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace creditsim {

struct ImportanceShift {
  std::vector<double> issuer;          // one per issuer, added to its independent shock
  std::array<double, 3> systematic{};  // the spread shock's, market factor 1's and 2's
  double shiftedShare = 0.9;           // the share of the mixture's shifted component
  double halfSquaredNorm = 0;          // |mu|^2 / 2, over the issuers in order, then the three

  // The shift with its half squared norm, each square added in the order of
  // the dot product.
  static ImportanceShift Of(std::vector<double> issuer, std::array<double, 3> systematic, double shiftedShare);
};

// Whether scenario `scenario` of a run keyed by `seed` takes the shifted
// component: uniform 0 of its importance stream below the shifted share.
bool ScenarioIsShifted(const ImportanceShift& shift, std::uint32_t seed, std::uint64_t scenario);

// The scenario's log-weight log(p(x) / q(x)) from the normals it used:
// the N issuer shocks (`issuerNormals`, shift included) and the three
// systematic draws. mu.x sums the issuers in ascending order, then the
// spread, market 1 and market 2 draws.
double ImportanceLogWeight(const ImportanceShift& shift, const double* issuerNormals, std::size_t issuers,
                           const double* systematicNormals);

}  // namespace creditsim
