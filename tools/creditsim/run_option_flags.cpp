/*
 * Turns a run option and its value into the command-line form used in the library's refusals.
 */
#include "run_option_flags.hpp"

namespace creditsim::cli {

std::string RunOptionFlag(analysis::RunOption option, const std::string& value) {
  using analysis::RunOption;
  const char* flag = "";
  switch (option) {
    case RunOption::kScenarios:
      flag = "--scenarios";
      break;
    case RunOption::kTail:
      flag = "--tail";
      break;
    case RunOption::kGenerator:
      flag = "--generator";
      break;
    case RunOption::kCopula:
      flag = "--copula";
      break;
    case RunOption::kDegreesOfFreedom:
      flag = "--dof";
      break;
    // A switch: its value is which of the two flags is given.
    case RunOption::kImportanceSampling:
      return value == "false" ? "--no-importance-sampling" : "--importance-sampling";
  }
  // An empty value gives the bare flag: kTail gives "--tail" with an empty value and "--tail 50"
  // with "50".
  return value.empty() ? flag : std::string(flag) + " " + value;
}

}  // namespace creditsim::cli
