#include "model/importance_shift.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "numerics/philox_stream.hpp"

namespace creditsim {
namespace {

// What a component's widths make (importance_shift.hpp), given the
// mixture's direction and the component's final issuer shift.
void SetWidths(const ImportanceShift& shift, ImportanceComponent& component) {
  component.widthDirection.clear();
  component.meanAlongWidth = 0;
  component.widthCurvature = 0;
  component.systematicCurvature = {};
  component.logDeterminant = 0;
  if (component.width != 1 && shift.inverseDirectionNorm > 0) {
    component.widthDirection.resize(shift.direction.size());
    for (std::size_t i = 0; i < shift.direction.size(); ++i) {
      component.widthDirection[i] = shift.direction[i] * shift.inverseDirectionNorm;
    }
    for (std::size_t i = 0; i < shift.direction.size(); ++i) {
      component.meanAlongWidth = component.meanAlongWidth + component.widthDirection[i] * component.issuer[i];
    }
    component.widthCurvature = (1 - 1 / (component.width * component.width)) / 2;
    component.logDeterminant = std::log(component.width);
  } else {
    component.width = 1;
  }
  bool systematicWidened = false;
  for (std::size_t j = 0; j < 3; ++j) {
    const double t = component.systematicWidth[j];
    if (t == 1) continue;
    systematicWidened = true;
    component.systematicCurvature[j] = (1 - 1 / (t * t)) / 2;
    component.logDeterminant = component.logDeterminant + std::log(t);
  }
  component.widened = !component.widthDirection.empty() || systematicWidened;
}

// G dot products with x over the issuers side by side, each summed in
// ascending order from 0 as a chain of its own: the bits of G separate
// loops, for the time of about one.
template <std::size_t G>
void DotGroup(const double* const* vectors, const double* x, std::size_t issuers, double* out) {
  double sums[G] = {};
  for (std::size_t i = 0; i < issuers; ++i) {
    for (std::size_t g = 0; g < G; ++g) sums[g] = sums[g] + vectors[g][i] * x[i];
  }
  for (std::size_t g = 0; g < G; ++g) out[g] = sums[g];
}

// direction.x into dots[0] and each move's m.x into dots[1 + m].
void IssuerDots(const ImportanceShift& shift, const double* x, std::size_t issuers, double* dots) {
  const std::size_t count = 1 + shift.moves.size();
  const auto vector = [&](std::size_t v) { return v == 0 ? shift.direction.data() : shift.moves[v - 1].data(); };
  std::size_t v = 0;
  for (; v + 4 <= count; v += 4) {
    const double* group[4] = {vector(v), vector(v + 1), vector(v + 2), vector(v + 3)};
    DotGroup<4>(group, x, issuers, dots + v);
  }
  for (; v + 2 <= count; v += 2) {
    const double* group[2] = {vector(v), vector(v + 1)};
    DotGroup<2>(group, x, issuers, dots + v);
  }
  if (v < count) {
    const double* group[1] = {vector(v)};
    DotGroup<1>(group, x, issuers, dots + v);
  }
}

// Whether move `index` of the mixture can be applied: there, one value per issuer.
bool MoveApplies(const ImportanceShift& shift, std::size_t index) {
  return index < shift.moves.size() && shift.moves[index].size() == shift.direction.size();
}

}  // namespace

ImportanceShift ImportanceShift::Of(std::vector<double> issuer, std::array<double, 3> systematic, double shiftedShare) {
  ImportanceComponent component;
  component.systematic = systematic;
  component.share = shiftedShare;
  return Mixture(std::move(issuer), {std::move(component)});
}

ImportanceShift ImportanceShift::Mixture(std::vector<double> direction, std::vector<ImportanceComponent> components,
                                         std::vector<std::vector<double>> moves) {
  ImportanceShift shift;
  shift.direction = std::move(direction);
  shift.moves = std::move(moves);
  double directionSquares = 0;
  for (const double d : shift.direction) directionSquares = directionSquares + d * d;
  shift.inverseDirectionNorm = directionSquares > 0 ? 1 / std::sqrt(directionSquares) : 0;
  for (ImportanceComponent& component : components) {
    component.issuer.resize(shift.direction.size());
    for (std::size_t i = 0; i < shift.direction.size(); ++i) {
      component.issuer[i] = component.scale == 1 ? shift.direction[i] : component.scale * shift.direction[i];
    }
    // A move that is not there is left for the run's checks to refuse.
    for (const auto& [index, coefficient] : component.moves) {
      if (!MoveApplies(shift, index)) continue;
      const std::vector<double>& move = shift.moves[index];
      for (std::size_t i = 0; i < move.size(); ++i) component.issuer[i] = component.issuer[i] + coefficient * move[i];
    }
    const std::int32_t own = component.conditional.issuer;
    if (own >= 0 && static_cast<std::size_t>(own) < component.issuer.size()) {
      // The own shock's mean-shift entry is 0: the one offset on it cancels
      // the direction's entry (the same product, so to the bit), so that the
      // weight's mu_k.x leaves x_C out up to the rounding of that product.
      std::erase_if(component.offsets, [own](const auto& offset) { return offset.first == own; });
      component.offsets.emplace_back(own, -component.issuer[static_cast<std::size_t>(own)]);
    }
    for (const auto& [issuer, offset] : component.offsets) {
      // An offset on no issuer of the direction is left for the run's
      // checks to refuse, not written out of bounds here.
      if (issuer < 0 || static_cast<std::size_t>(issuer) >= component.issuer.size()) continue;
      component.issuer[static_cast<std::size_t>(issuer)] = component.issuer[static_cast<std::size_t>(issuer)] + offset;
    }
    double squares = 0;
    for (const double m : component.issuer) squares = squares + m * m;
    for (const double m : component.systematic) squares = squares + m * m;
    component.halfSquaredNorm = squares / 2;
    component.logShare = std::log(component.share);
    SetWidths(shift, component);
    shift.shiftedShare = shift.shiftedShare + component.share;
  }
  shift.logPlainShare = std::log(1 - shift.shiftedShare);
  shift.components = std::move(components);
  return shift;
}

const ImportanceComponent* ScenarioComponent(const ImportanceShift& shift, std::uint32_t seed, std::uint64_t scenario) {
  const double u = PhiloxUniform(seed, PhiloxStream::kImportance, scenario, 0);
  double cumulative = 0;
  for (const ImportanceComponent& component : shift.components) {
    cumulative = cumulative + component.share;
    if (u < cumulative) return &component;
  }
  return nullptr;
}

void ShiftIssuerNormals(const ImportanceComponent& component, double* normals, std::size_t issuers) {
  if (!component.widthDirection.empty()) {
    double along = 0;
    for (std::size_t i = 0; i < issuers; ++i) along = along + component.widthDirection[i] * normals[i];
    const double stretch = (component.width - 1) * along;
    for (std::size_t i = 0; i < issuers; ++i) normals[i] = normals[i] + stretch * component.widthDirection[i];
  }
  for (std::size_t i = 0; i < issuers; ++i) normals[i] = normals[i] + component.issuer[i];
  const ConditionalOwnShock& conditional = component.conditional;
  if (conditional.issuer >= 0) {
    const auto own = static_cast<std::size_t>(conditional.issuer);
    normals[own] = normals[own] + ConditionalOwnShift(conditional, ConditionalRest(conditional, normals, issuers));
  }
}

double ConditionalRest(const ConditionalOwnShock& conditional, const double* issuerNormals, std::size_t issuers) {
  const auto own = static_cast<std::size_t>(conditional.issuer);
  const double* row = conditional.row->data();
  double rest = 0;
  for (std::size_t j = own + 1; j < issuers; ++j) rest = rest + row[j - own] * issuerNormals[j];
  return rest;
}

double ConditionalOwnShift(const ConditionalOwnShock& conditional, double rest) {
  return std::min(0.0, (conditional.target - conditional.restSlope * rest) / (*conditional.row)[0]);
}

void ShiftSystematicNormals(const ImportanceComponent& component, double* draws) {
  // A width of 1 multiplies exactly, so that a mean shift's draws are z + mu.
  for (std::size_t j = 0; j < 3; ++j) draws[j] = component.systematicWidth[j] * draws[j] + component.systematic[j];
}

double ImportanceLogWeight(const ImportanceShift& shift, const double* issuerNormals, std::size_t issuers,
                           const double* systematicNormals) {
  // direction.x, then each move's m.x; on the stack for any mixture the
  // design makes (a move per large issuer).
  constexpr std::size_t kInlineDots = 16;
  double inlineDots[kInlineDots];
  std::vector<double> moreDots;
  double* dots = inlineDots;
  if (1 + shift.moves.size() > kInlineDots) {
    moreDots.resize(1 + shift.moves.size());
    dots = moreDots.data();
  }
  IssuerDots(shift, issuerNormals, issuers, dots);
  const double along = dots[0];
  // Each term of the mixture's density ratio against the plain model, as a
  // log: log a_k + mu_k.x - |mu_k|^2 / 2, and log a_0 last.
  // On the stack for any mixture the design makes (two per regime, a
  // regime per large issuer and the systematic one), so that a scenario's
  // weight allocates nothing.
  constexpr std::size_t kInlineTerms = 64;
  double inlineTerms[kInlineTerms];
  std::vector<double> moreTerms;
  const std::size_t count = shift.components.size() + 1;
  double* terms = inlineTerms;
  if (count > kInlineTerms) {
    moreTerms.resize(count);
    terms = moreTerms.data();
  }
  // The rest's sum of the last conditional own shock's issuer, kept for
  // the components of that issuer that follow.
  const ConditionalOwnShock* restOf = nullptr;
  double ownRest = 0;
  for (std::size_t k = 0; k + 1 < count; ++k) {
    const ImportanceComponent& component = shift.components[k];
    double dot = component.scale == 1 ? along : component.scale * along;
    for (const auto& [index, coefficient] : component.moves) {
      if (MoveApplies(shift, index)) dot = dot + coefficient * dots[1 + index];
    }
    for (const auto& [issuer, offset] : component.offsets) {
      dot = dot + offset * issuerNormals[static_cast<std::size_t>(issuer)];
    }
    for (std::size_t j = 0; j < 3; ++j) dot = dot + component.systematic[j] * systematicNormals[j];
    terms[k] = component.logShare + (dot - component.halfSquaredNorm);
    if (component.widened) {
      double widening = 0;
      if (!component.widthDirection.empty()) {
        const double u = along * shift.inverseDirectionNorm - component.meanAlongWidth;
        widening = widening + u * u * component.widthCurvature;
      }
      for (std::size_t j = 0; j < 3; ++j) {
        if (component.systematicWidth[j] == 1) continue;
        const double v = systematicNormals[j] - component.systematic[j];
        widening = widening + v * v * component.systematicCurvature[j];
      }
      terms[k] = terms[k] + (widening - component.logDeterminant);
    }
    const ConditionalOwnShock& conditional = component.conditional;
    if (conditional.issuer >= 0) {
      if (restOf == nullptr || restOf->issuer != conditional.issuer || restOf->row != conditional.row) {
        ownRest = ConditionalRest(conditional, issuerNormals, issuers);
        restOf = &conditional;
      }
      const double m = ConditionalOwnShift(conditional, ownRest);
      terms[k] = terms[k] + (m * issuerNormals[static_cast<std::size_t>(conditional.issuer)] - m * m / 2);
    }
  }
  terms[count - 1] = shift.logPlainShare;
  // -log(sum of e^term) around the largest term, the others added in order.
  std::size_t largest = 0;
  for (std::size_t k = 1; k < count; ++k) {
    if (terms[k] > terms[largest]) largest = k;
  }
  double rest = 0;
  for (std::size_t k = 0; k < count; ++k) {
    if (k != largest) rest = rest + std::exp(terms[k] - terms[largest]);
  }
  return -(terms[largest] + std::log1p(rest));
}

}  // namespace creditsim
