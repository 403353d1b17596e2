// What a portfolio run is asked for beyond the portfolio's own settings,
// and the one place where a request meets those settings: every rule of
// which choices a run can make together (the t copula and its degrees of
// freedom, the generator the t copula, beta recoveries and importance
// sampling need) is checked here, for every front end. A refusal names the
// request's options through the front end's own naming (the program's
// `--dof 4`, Python's `dof=4`), so each says it in its own words.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "creditsim/portfolio.hpp"
#include "creditsim/shards.hpp"

namespace creditsim::analysis {

struct RunRequest {
  std::optional<std::int32_t> scenarios;  // default: the portfolio's [simulation] scenarios
  std::optional<std::int32_t> tail;       // default: the portfolio's, else DefaultTailSize
  std::optional<std::uint32_t> seed;      // default: the portfolio's, else the clock
  ShardingOptions sharding{0, 0};         // shards 0: one sequence
  std::optional<Generator> generator;     // default: the portfolio's [simulation] generator
  std::optional<Copula> copula;           // default: the portfolio's [simulation] copula
  // The t copula's nu; default: the portfolio's [simulation] dof. Only with
  // the t copula.
  std::optional<double> degreesOfFreedom;
  // Sample by importance (a short plain pilot chooses a shift of the
  // independent normals; every scenario carries its likelihood ratio as a
  // weight in every figure); default: the portfolio's [simulation]
  // importance_sampling. Needs the philox generator.
  std::optional<bool> importanceSampling{};
};

// The options of a RunRequest a refusal can name.
enum class RunOption : std::uint8_t { kScenarios, kTail, kGenerator, kCopula, kDegreesOfFreedom, kImportanceSampling };

// How a front end names one of its run options, alone (`value` empty) or
// given a value, spelt as the library spells it: "lcg15", "t", "4.5",
// "true", "false", or a placeholder such as "NU".
using RunOptionNaming = std::function<std::string(RunOption option, const std::string& value)>;

// The library's own naming, by the portfolio's settings keys: "the run's
// dof", "the run's copula t".
std::string RunOptionName(RunOption option, const std::string& value);

// A request resolved against a portfolio's settings: what the run will be.
struct ResolvedRun {
  std::int32_t scenarios = 0;
  std::int16_t tailSize = 0;
  ModelSettings model;  // the t copula with its degrees of freedom; 0 for the Gaussian one
  bool importanceSampling = false;
};

// The portfolio's settings with the request's choices in place. Throws
// AnalysisError (kBadInput) when they make no run, naming the request's
// options through `naming` and the settings by their keys.
ResolvedRun ResolveRunRequest(const RunSettings& settings, const RunRequest& request,
                              const RunOptionNaming& naming = RunOptionName);

}  // namespace creditsim::analysis
