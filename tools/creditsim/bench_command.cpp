// creditsim bench: times one simulation of a built-in synthetic portfolio
// (--size S|M|L) or of a host-emulation case (--case FILE.json) and prints
// one JSON line with the throughput and the engine's working memory; with
// --write-case FILE it writes the case instead, for other hosts to time.
//
// Only the Simulate call is timed: reading the case, building the synthetic
// portfolio, factorising its correlation matrix and building the
// process-wide draw tables come before the clock starts. The run is not
// paced (no pauses at the progress checks) and shows no progress.
#include <chrono>
#include <ctime>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "commands.hpp"
#include "creditsim/creditsim.hpp"
#include "creditsim/portfolio.hpp"
#include "creditsim/shards.hpp"
#include "exit_codes.hpp"
#include "number_option.hpp"
#include "output_file.hpp"
#include "testing/engine_probe.hpp"
#include "testing/json_numbers.hpp"
#include "testing/host_case.hpp"
#include "testing/memory_size.hpp"
#include "testing/synthetic_portfolio.hpp"

namespace creditsim::cli {

using namespace cases;  // the host-emulation case format

using namespace analysis;  // the analyst layer these commands are front ends of
namespace {

struct BenchOptions {
  std::string size;
  std::string casePath;
  std::optional<std::int32_t> scenarios;
  std::string engine = "fast";
  std::uint32_t seed = 1;
  bool noHelper = false;
  std::int32_t shards = 0;   // 0: one sequence
  std::int32_t threads = 0;  // 0: the machine's cores
  std::string writeCase;     // write the case to this file instead of timing it
  std::string generator = "lcg15";
};

constexpr std::int32_t kDefaultScenarios = 10000;

HostCase LoadBenchCase(const BenchOptions& o) {
  if (!o.casePath.empty()) {
    HostCase c;
    try {
      // A case timed as it is keeps only the tail slots its calls can fill.
      const bool timedAsItIs = !o.scenarios && o.writeCase.empty();
      c = LoadCaseFile(o.casePath, timedAsItIs ? CaseTails::kTheCallsFill : CaseTails::kAsGiven);
    } catch (const InputError& e) {
      throw CliError(kExitBadInput, o.casePath + ": " + e.what());
    }
    if (c.correlation) {
      try {
        Correl(c.IssuerCount(), *c.correlation, c.Doubles("factor"));
      } catch (const Error& e) {
        throw CliError(kExitBadInput, o.casePath + ": " + e.what());
      }
    }
    if (o.scenarios) {
      c.scenarioCount = *o.scenarios;
      auto& scenarioPnl = c.Doubles("scenarioPnl");
      if (scenarioPnl.size() < static_cast<std::size_t>(*o.scenarios)) {
        ResizeOrExplain(scenarioPnl, static_cast<std::uint64_t>(*o.scenarios), 0.0, "scenarioPnl");
      }
    }
    return c;
  }
  try {
    return MakeSyntheticPortfolio(SyntheticPortfolioSize(o.size), o.scenarios.value_or(kDefaultScenarios));
  } catch (const InputError& e) {
    throw CliError(kExitBadInput, e.what());
  }
}

// CPU time of every thread of the process: unlike the wall time, it hardly
// grows when other programs share the cores.
double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The case as a case file with the bench's seed, so that other hosts (the
// Python package, `bench --case`) can time the very same run.
std::string CaseFileJson(const HostCase& c, std::uint32_t seed) {
  std::string out = "{";
  for (int i = 0; i < kArrayCount; ++i) {
    out += std::string("\"") + kArrayNames[i] + "\":";
    if (IsInt16Array(i)) {
      AppendJsonIntArray(out, c.arrays[i].ints);
    } else {
      AppendJsonDoubleArray(out, c.arrays[i].doubles);
    }
    out += ",\n";
  }
  out += "\"scenarioCount\":" + std::to_string(c.scenarioCount) + ",\n\"tailSize\":" + std::to_string(c.tailSize);
  const std::pair<const char*, double> scalars[] = {{"spreadVolatility", c.spreadVolatility},
                                                    {"market1Volatility", c.market1Volatility},
                                                    {"market2Volatility", c.market2Volatility},
                                                    {"recoveryMeanA", c.recoveryMeanA},
                                                    {"recoveryMeanB", c.recoveryMeanB}};
  for (const auto& [name, value] : scalars) {
    out += std::string(",\n\"") + name + "\":";
    AppendJsonDouble(out, value);
  }
  out += ",\n\"seed\":" + std::to_string(seed) + "}\n";
  return out;
}

int RunBench(const BenchOptions& o) {
  if (o.size.empty() == o.casePath.empty()) throw CliError(kExitBadInput, "bench needs exactly one of --size and --case");
  HostCase c = LoadBenchCase(o);
  if (!o.writeCase.empty()) {
    WriteFileAtomically(o.writeCase, CaseFileJson(c, o.seed));
    return kExitOk;
  }
  SimulationOptions options;
  options.seed = o.seed;
  options.engine = o.engine == "reference" ? Engine::Reference : Engine::Fast;

  // The draw tables are built once per process, on first use; build them
  // before the clock starts so that short runs time the simulation only.
  BuildDrawTables();

  ResetPeakEngineBytes();
  const double cpuStart = ProcessCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  SimulationOutcome outcome;
  const ShardingOptions sharding{o.shards, o.threads > 0 ? o.threads : static_cast<std::int32_t>(std::thread::hardware_concurrency())};
  try {
    if (o.shards > 0) {
      const ShardedCall call = SimulateShardedInThisProgram(ArraysOf(c), ParametersOf(c), sharding, options,
                                                            ModelSettings{*GeneratorNamed(o.generator), Copula::kGaussian, 0, {}});
      if (!call.reportHere) return kExitOk;  // another process of a distributed run reports
      outcome = call.outcome;
    } else {
      outcome = SimulateForTiming(ArraysOf(c), ParametersOf(c), options, !o.noHelper, o.generator == "philox");
    }
  } catch (const Error& e) {
    throw CliError(kExitBadInput, e.what());
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpuSeconds = ProcessCpuSeconds() - cpuStart;

  nlohmann::ordered_json line;
  if (o.casePath.empty()) {
    line["size"] = o.size;
  } else {
    line["case"] = o.casePath;
  }
  line["issuers"] = c.IssuerCount();
  line["assets"] = c.AssetCount();
  line["tail"] = c.tailSize;
  line["scenarios"] = outcome.scenariosRun;
  line["engine"] = o.engine;
  line["generator"] = o.generator;
  // A helper thread: the next scenario's migration (lcg15), or a philox
  // run's second thread (steps on a team, or blocks from both ends).
  const bool helper = o.shards == 0 && options.engine == Engine::Fast && LastRunTookHelperThread();
  const std::int32_t workers = o.shards > 0 ? std::min(sharding.shards, sharding.threads) : helper ? 2 : 1;
  line["shards"] = std::max(o.shards, 1);
  line["threads"] = workers;
  line["seconds"] = seconds;
  line["scenarios_per_second"] = seconds > 0 ? outcome.scenariosRun / seconds : 0.0;
  line["cpu_seconds"] = cpuSeconds;
  // The engines' working memory at its peak, all threads together; shard
  // copies of the output arrays live until the merge.
  const std::size_t engineBytes = options.engine == Engine::Fast ? PeakEngineBytes() : 0;
  const std::size_t shardBytes =
      o.shards > 0
          ? ShardCopyBytes(c.IssuerCount(), c.AssetCount(), ParametersOf(c).tailSize, c.scenarioCount, o.shards)
          : 0;
  line["peak_extra_bytes"] = engineBytes + shardBytes;
  std::cout << line.dump() << "\n";
  return kExitOk;
}

}  // namespace

void AddBenchCommand(CLI::App& app, CommandAction& action) {
  auto* command = app.add_subcommand(
      "bench",
      "Time one simulation of a built-in synthetic portfolio (S: 50 issuers, 200 assets; M: 500, 5000; "
      "L: 2000, 20000; K = 100) or of a case file, and print one JSON line");
  auto o = std::make_shared<BenchOptions>();
  command->add_option("--size", o->size, "built-in portfolio: S, M or L")->check(CLI::IsMember({"S", "M", "L"}));
  command->add_option("--case", o->casePath, "host-emulation case file (JSON) instead of a built-in portfolio");
  AddWholeOption(*command, "--scenarios", o->scenarios, 0, kMaxScenarioCount,
                 "scenario count (default 10000; for --case, the case's own)");
  command->add_option("--engine", o->engine, "fast (default) or reference")
      ->check(CLI::IsMember({"fast", "reference"}));
  AddWholeOption(*command, "--seed", o->seed, 0, kMaxSeed, "generator seed (default 1)");
  command->add_option("--generator", o->generator,
                      "lcg15 (default: the 15-bit generator of Simulate) or philox (the counter-based generator "
                      "of `creditsim run`: one sequence, several scenarios at a time on two threads)")
      ->check(CLI::IsMember({"lcg15", "philox"}));
  command->add_flag("--no-helper-thread", o->noHelper,
                    "fast engine: keep the next scenario's migration (lcg15), or the whole run (philox), on the "
                    "calling thread");
  AddWholeOption(*command, "--shards", o->shards, 1, kMaxShardCount,
                 "run as P shards merged exactly (default: one sequence)");
  AddWholeOption(*command, "--threads", o->threads, 1, kMaxThreadCount,
                 "threads for the shards (default: the machine's cores)");
  command->add_option("--write-case", o->writeCase,
                      "write the case (arrays, scalars and --seed) to FILE as a case file instead of timing it");
  command->callback([&action, o] { action = [o] { return RunBench(*o); }; });
}

}  // namespace creditsim::cli
