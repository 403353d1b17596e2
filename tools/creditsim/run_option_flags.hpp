// The program's own name for each option of a run request, so that the
// library's refusals of a request say `--dof 4` where Python says `dof=4`.
#pragma once

#include <string>

#include "creditsim/run_request.hpp"

namespace creditsim::cli {

// The flag of `option` with `value` as the command line gives it
// (`--generator lcg15`, `--no-importance-sampling`), or the flag alone.
std::string RunOptionFlag(analysis::RunOption option, const std::string& value);

}  // namespace creditsim::cli
