#include "model/importance_shift.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "numerics/philox_stream.hpp"

namespace creditsim {

ImportanceShift ImportanceShift::Of(std::vector<double> issuer, std::array<double, 3> systematic, double shiftedShare) {
  ImportanceShift shift;
  shift.issuer = std::move(issuer);
  shift.systematic = systematic;
  shift.shiftedShare = shiftedShare;
  double squares = 0;
  for (const double m : shift.issuer) squares = squares + m * m;
  for (const double m : shift.systematic) squares = squares + m * m;
  shift.halfSquaredNorm = squares / 2;
  return shift;
}

bool ScenarioIsShifted(const ImportanceShift& shift, std::uint32_t seed, std::uint64_t scenario) {
  return PhiloxUniform(seed, PhiloxStream::kImportance, scenario, 0) < shift.shiftedShare;
}

double ImportanceLogWeight(const ImportanceShift& shift, const double* issuerNormals, std::size_t issuers,
                           const double* systematicNormals) {
  double dot = 0;
  for (std::size_t i = 0; i < issuers; ++i) dot = dot + shift.issuer[i] * issuerNormals[i];
  for (std::size_t k = 0; k < 3; ++k) dot = dot + shift.systematic[k] * systematicNormals[k];
  // -log(share e^a + (1 - share)), a = mu.x - |mu|^2 / 2, as a log-sum of
  // two terms around the larger, so that neither overflows.
  const double shifted = std::log(shift.shiftedShare) + (dot - shift.halfSquaredNorm);
  const double plain = std::log(1 - shift.shiftedShare);
  const double high = std::max(shifted, plain);
  const double low = std::min(shifted, plain);
  return -(high + std::log1p(std::exp(low - high)));
}

}  // namespace creditsim
