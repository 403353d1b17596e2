// The report's charts as inline SVG, drawn here rather than by a script
// library so that report.html is one self-contained file that renders the
// same with scripting off. Every chart is an <svg data-chart="NAME"> whose
// data marks (bars, lines, points) carry the class "mark".
#pragma once

#include <string>
#include <vector>

#include "creditsim/risk.hpp"

namespace creditsim::analysis {

// Histogram of the scenario losses with VaR and ES marked at each level.
std::string LossDistributionChart(const RiskReport& report);
// The tail beside it: P(loss > x) on a log scale, down to 1 / D, with VaR
// marked at each level (where the curve crosses 1 - level).
std::string ExceedanceChart(const RiskReport& report);
// VaR and ES at the convergence level over the first n scenarios, each with
// its running 95 % interval as a band where the first n scenarios make the
// level reliable.
std::string ConvergenceChart(const RiskReport& report);

struct ContributorBar {
  std::string label;
  double value = 0;
};
// Horizontal bars in the given order, as <svg data-chart="NAME">; a label
// longer than 22 characters is cut, and named in full in its bar's tooltip.
std::string ContributorChart(const char* name, const std::vector<ContributorBar>& bars, const std::string& title,
                             const std::string& valueLabel);

// Text safe inside HTML and SVG.
std::string EscapeHtml(const std::string& text);

}  // namespace creditsim::analysis
