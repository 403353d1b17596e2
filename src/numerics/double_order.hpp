// Doubles in their numeric order as integers, for bisection over every
// double between two bounds: the midpoint of two keys halves the number of
// doubles between them, whatever their magnitudes, so 64 steps narrow any
// bracket to two neighbouring doubles.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>

namespace creditsim {

// Doubles (not NaN) in ascending order map to ascending integers; -0.0 and
// +0.0 share the key 0.
inline std::int64_t OrderKey(double x) {
  std::int64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits >= 0 ? bits : -(bits & std::numeric_limits<std::int64_t>::max());
}

inline double FromOrderKey(std::int64_t key) {
  const std::int64_t bits = key >= 0 ? key : (-key) | std::numeric_limits<std::int64_t>::min();
  double x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

}  // namespace creditsim
