// Where `creditsim run` and `check` find a portfolio when none is named:
// the bundled sample, looked up beside the working directory first (a
// checkout), then where an installation puts it relative to the program
// (<prefix>/bin/../share/creditsim/sample-portfolio), and, for the program
// in its own build tree only, in the source tree it was built from.
#pragma once

#include <string>

namespace creditsim::cli {

std::string DefaultPortfolioDirectory();

}  // namespace creditsim::cli
