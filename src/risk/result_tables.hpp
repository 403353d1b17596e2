// The run's tables as CSV, doubles in their shortest round-trip form:
// scenario_pnl.csv (every scenario's P&L), tail_scenarios.csv (the worst
// scenarios with their spread multiplier, every asset's P&L and every
// issuer's new rating) and contributions.csv (per asset its kind, by name
// as assets.csv writes it and by code, its ES contribution and marginal
// VaR at each level, empty where the tail is too small).
#pragma once

#include <string>
#include <string_view>

#include "portfolio/portfolio.hpp"
#include "creditsim/portfolio.hpp"
#include "creditsim/risk.hpp"

namespace creditsim::analysis {

// A text cell of a CSV file, quoted when it holds a comma, quote or line
// break, and marked as text with a leading ' when it starts with = + - @, a
// tab or a carriage return and is not a number: a spreadsheet would run it
// as a formula.
std::string CsvField(std::string_view text);

}  // namespace creditsim::analysis
