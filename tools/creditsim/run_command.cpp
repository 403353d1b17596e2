// creditsim run [PORTFOLIO]: reads a portfolio, simulates it, and writes
// the risk report (summary.json, the CSV tables and report.html) into the
// output directory in one piece, then prints a summary. Ctrl-C, SIGTERM and
// SIGHUP stop the run at its next progress check; the completed scenarios
// are reported and marked as cancelled. The output directory is checked
// before the simulation, so a run is never wasted on a place it may not
// write.
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>

#include "commands.hpp"
#include "creditsim/portfolio.hpp"
#include "creditsim/risk.hpp"
#include "exit_codes.hpp"
#include "interrupt.hpp"
#include "number_option.hpp"
#include "portfolio_location.hpp"
#include "run_option_flags.hpp"

namespace creditsim::cli {

using namespace analysis;  // the analyst layer these commands are front ends of
namespace {

struct RunOptions {
  std::string portfolio;
  std::optional<std::int32_t> scenarios;
  std::optional<std::int32_t> tail;
  std::optional<std::uint32_t> seed;
  std::string out = "creditsim-out";
  bool quiet = false;
  std::string engine = "fast";
  std::int32_t shards = 0;            // 0: one sequence
  std::int32_t threads = 0;           // 0: the machine's cores
  std::string generator;              // empty: the portfolio's [simulation] generator
  std::string copula;                 // empty: the portfolio's [simulation] copula
  std::optional<double> dof;          // the t copula's nu; default: the portfolio's [simulation] dof
  bool importanceSampling = false;    // on, whatever the portfolio's [simulation] importance_sampling
  bool noImportanceSampling = false;  // off, whatever the portfolio's
};

// The request of the command line. The library checks it against the
// portfolio's settings; its refusals name the options by their flags.
RunRequest RequestOf(const RunOptions& o) {
  std::optional<bool> importance;  // empty: the portfolio's [simulation] importance_sampling
  if (o.importanceSampling || o.noImportanceSampling) importance = o.importanceSampling;
  return {o.scenarios,
          o.tail,
          o.seed,
          {o.shards, o.threads},
          o.generator.empty() ? std::nullopt : GeneratorNamed(o.generator),
          o.copula.empty() ? std::nullopt : CopulaNamed(o.copula),
          o.dof,
          importance};
}

// The library names the output directory in its refusals; the program names
// the option that gave it.
template <typename Step>
auto AsOutOption(Step step) {
  try {
    return step();
  } catch (const AnalysisError& e) {
    if (e.kind() == AnalysisError::Kind::kBadInput) throw CliError(kExitBadInput, std::string("--out ") + e.what());
    throw;
  }
}

int RunPortfolioCommand(const RunOptions& o) {
  const std::string directory = o.portfolio.empty() ? DefaultPortfolioDirectory() : o.portfolio;
  const Portfolio portfolio = LoadPortfolio(directory);
  // Warnings are said before the run, which goes ahead.
  for (const std::string& warning : portfolio.warnings) std::cerr << "creditsim: warning: " << warning << "\n";
  const RunRequest request = RequestOf(o);
  (void)ResolveRunRequest(portfolio.settings, request, RunOptionFlag);
  const std::filesystem::path out = AsOutOption([&] { return CheckOutputDirectory(o.out, directory); });

  CancelToken cancel;
  InterruptCancels onStopSignal(cancel);
  SimulationOptions options;
  options.cancel = &cancel;
  options.terminalProgress = !o.quiet;
  options.engine = o.engine == "reference" ? Engine::Reference : Engine::Fast;
  const PortfolioRun run = RunPortfolio(portfolio, request, options);
  if (!run.results.reportHere) return kExitOk;
  if (!run.report) {
    throw CliError(CancelledExitCode(), "cancelled before the first scenario; nothing written (seed " +
                                            std::to_string(run.results.outcome.seed) + ")");
  }
  const std::vector<OutputFile> files = RunOutputFiles(portfolio, run);
  AsOutOption([&] { WriteDirectoryAtomically(out, files); });
  std::cout << TerminalSummary(portfolio, *run.report, o.out) << std::flush;
  if (run.results.outcome.periodReached) {
    std::cerr << "creditsim: " << PeriodStopMessage(run.facts.scenariosRun, run.facts.scenariosRequested) << "\n";
    return kExitPeriodReached;
  }
  return run.results.outcome.cancelled ? CancelledExitCode() : kExitOk;
}

}  // namespace

void AddRunCommand(CLI::App& app, CommandAction& action) {
  auto* command = app.add_subcommand("run", "Simulate a portfolio and write its risk report (VaR, ES, contributions)");
  auto o = std::make_shared<RunOptions>();
  command->add_option("PORTFOLIO", o->portfolio, "portfolio directory (default: the bundled sample)");
  AddWholeOption(*command, "--scenarios", o->scenarios, 1, kMaxScenarioCount,
                 "number of scenarios (default: the portfolio's setting)");
  AddWholeOption(
      *command, "--tail", o->tail, 1, kMaxTailCount,
      "worst scenarios kept for marginal VaR and tail_scenarios.csv (default: enough for 99 %, at most 1000)");
  AddWholeOption(*command, "--seed", o->seed, 0, kMaxSeed, "generator seed (default: the portfolio's, else the clock)");
  command->add_option("--out", o->out,
                      "output directory, replaced as a whole; must be new, empty or an earlier run's output, and "
                      "outside the portfolio (default: creditsim-out)");
  command->add_flag("-q,--quiet", o->quiet, "no progress display");
  command->add_option("--engine", o->engine, "fast (default) or reference: same results, different speed")
      ->check(CLI::IsMember({"fast", "reference"}));
  command
      ->add_option("--generator", o->generator,
                   "philox (counter-based, 53-bit uniforms; the default unless the portfolio says otherwise) "
                   "or lcg15 (the 15-bit generator of `creditsim simulate` and the library's Simulate)")
      ->check(CLI::IsMember({"philox", "lcg15"}));
  command
      ->add_option("--copula", o->copula,
                   "gaussian (correlated normal shocks) or t (shocks divided by a chi-square mixing draw per "
                   "scenario: the same transition probabilities, defaults clustered); default: the portfolio's")
      ->check(CLI::IsMember({"gaussian", "t"}));
  AddRealOption(*command, "--dof", o->dof, "the t copula's degrees of freedom nu, from 0.11 to 1e6");
  CLI::Option* sampling =
      command->add_flag("--importance-sampling", o->importanceSampling,
                        "draw from a shifted mixture chosen by a short plain pilot and weight every scenario by its "
                        "likelihood ratio: tighter 99.9 % figures for the same scenarios (philox only)");
  command
      ->add_flag("--no-importance-sampling", o->noImportanceSampling,
                 "plain sampling even where the portfolio's settings ask for importance sampling")
      ->excludes(sampling);
  AddWholeOption(*command, "--shards", o->shards, 1, kMaxShardCount,
                 "run as P shards merged exactly (default: one sequence; with philox the result is the same for every "
                 "P, with lcg15 it depends on P; never on --threads)");
  AddWholeOption(*command, "--threads", o->threads, 1, kMaxThreadCount,
                 "threads for the shards (default: the machine's cores)");
  command->callback([&action, o] { action = [o] { return RunPortfolioCommand(*o); }; });
}

}  // namespace creditsim::cli
