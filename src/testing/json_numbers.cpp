/*
 * Forwards each formatting call unchanged to the function of the same name in the analysis
 * namespace, so case output writes numbers exactly as that code does.
 */
#include "testing/json_numbers.hpp"

#include "risk/json_numbers.hpp"

namespace creditsim::cases {

std::string FormatDouble(double value) { return analysis::FormatDouble(value); }
void AppendJsonDouble(std::string& out, double value) { analysis::AppendJsonDouble(out, value); }
void AppendJsonDoubleArray(std::string& out, const std::vector<double>& values) {
  analysis::AppendJsonDoubleArray(out, values);
}
void AppendJsonIntArray(std::string& out, const std::vector<std::int16_t>& values) {
  analysis::AppendJsonIntArray(out, values);
}

}  // namespace creditsim::cases
