// Numbers as the case format writes them (case outputs, correl's factor,
// the values messages quote): the shortest text that reads back to the same
// double, -0.0 kept, and "NaN", "Infinity", "-Infinity" where JSON has no
// number. The same form as the analysis library's reports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace creditsim::cases {

std::string FormatDouble(double value);
void AppendJsonDouble(std::string& out, double value);
void AppendJsonDoubleArray(std::string& out, const std::vector<double>& values);
void AppendJsonIntArray(std::string& out, const std::vector<std::int16_t>& values);

}  // namespace creditsim::cases
