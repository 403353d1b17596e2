// Runs a host case given as JSON text through the validated driver with a
// recording reporter, for tests that need a small portfolio in a few lines.
#pragma once

#include <optional>
#include <string>

#include "testing/host_case.hpp"
#include "interface/simulation_validation.hpp"
#include "run/driver.hpp"
#include "support/recording_reporter.hpp"

namespace creditsim::testing {

struct CaseOutcome {
  cases::HostCase arrays;
  std::vector<std::string> calls;
  RunResult result;
};

// `scenarioCount`: a count for the driver that a case file may not hold
// (a negative one).
inline CaseOutcome RunCaseJson(const std::string& json, EngineKind engine = EngineKind::Reference, int cancelAtCheck = -1,
                               std::optional<std::int32_t> scenarioCount = std::nullopt) {
  CaseOutcome outcome{cases::ParseCase(nlohmann::json::parse(json)), {}, {}};
  cases::HostCase& c = outcome.arrays;
  if (scenarioCount) c.scenarioCount = *scenarioCount;
  const SimulationRun run = ValidateSimulation(cases::ArraysOf(c), cases::ParametersOf(c), c.IssuerCount(), c.AssetCount());
  RecordingReporter reporter(cancelAtCheck);
  outcome.result = RunSimulation(run, c.seed, reporter, engine);
  outcome.calls = reporter.calls;
  return outcome;
}

}  // namespace creditsim::testing
