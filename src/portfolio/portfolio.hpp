// The bounds and codes the portfolio readers check against; the Portfolio
// value they fill is declared in creditsim/portfolio.hpp.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "creditsim/portfolio.hpp"

namespace creditsim::analysis {

inline constexpr int kGrades = 7;               // AAA ... CCC
inline constexpr int kSpreadClasses = 4;        // column offsets 0, 8, 16, 24

// Bounds on the inputs that keep every figure of a run finite. A scenario's
// P&L is a sum over positions of at most about value x 5e12 (a spread of
// 1e6 bp times the largest multiplier a volatility of 1e6 can draw, through
// a duration of 1e4) or 2 x face on default, so with portfolio value and
// exposure below 1e100 every P&L, sum and sum of squares over 2^31
// scenarios stays far inside the range of a double. No real book comes near
// any of them; a value beyond one is a unit or export mistake.
inline constexpr double kMaxTotal = 1e100;             // portfolio value; exposure (sum of faces)
inline constexpr double kMaxSpreadBasisPoints = 1e6;   // asset spreads and spread curves
inline constexpr double kMaxDuration = 1e4;            // years
inline constexpr double kMaxTenorWeight = 1e3;         // |tenor_weight|
inline constexpr double kMaxVolatility = 1e6;          // [volatility] settings

}  // namespace creditsim::analysis
