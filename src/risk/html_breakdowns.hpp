// report.html's sections on where the loss comes from: the loss split,
// economic capital and percentiles, and the breakdowns by rating grade,
// sector and issuer with the concentration figures.
#pragma once

#include <string>

#include "creditsim/risk.hpp"

namespace creditsim::analysis {

std::string LossSection(const RiskReport& report);
std::string BreakdownsSection(const RiskReport& report);

}  // namespace creditsim::analysis
