// The small pieces every section of report.html is made of.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

namespace creditsim::analysis::html {

// A figure that is not a number reads "n/a"; the warning at the top of the
// report says why.
inline std::string Number(double value, int decimals = 2) {
  if (!std::isfinite(value)) return "n/a";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

inline std::string Cell(const std::string& text, bool numeric = false) {
  return std::string(numeric ? "<td class=\"n\">" : "<td>") + text + "</td>";
}

inline std::string Share(double part, double whole) {
  return whole != 0 ? Number(100 * part / whole, 1) + " %" : std::string("n/a");
}

}  // namespace creditsim::analysis::html
