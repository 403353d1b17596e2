// summary.json: the run's facts (portfolio, digest of the inputs, seed,
// scenarios, run time) and every figure of the report, for programs that
// compare runs.
#pragma once

#include <string>

#include "portfolio/portfolio.hpp"
#include "creditsim/risk.hpp"

namespace creditsim::analysis {


// The inputs' digest as text: "fnv1a64:" and 16 hex digits.
std::string DigestText(std::uint64_t digest);

// What to say instead of a figure when the tail is too small for a level.
std::string TailTooSmallText(const LevelContributions& level, std::int32_t tailSize);

// Why a figure that needs the second run of the scenarios (expected loss
// per position, the loss split) is missing.
std::string NotReplayedText();

}  // namespace creditsim::analysis
