// creditsim simulate CASE.json: the host emulation. Runs one case through
// the C interface and writes every array as the call left it.
#include <iostream>
#include <memory>
#include <optional>

#include "commands.hpp"
#include "correlation_check.hpp"
#include "creditsim/risk.hpp"
#include "exit_codes.hpp"
#include "interrupt.hpp"
#include "number_option.hpp"
#include "output_file.hpp"
#include "testing/host_case.hpp"

namespace creditsim::cli {

using namespace cases;  // the host-emulation case format
namespace {

// Filled in by the options AddSimulateCommand registers; an empty seed leaves the choice to the
// case or the clock, and an empty outputPath or "-" means standard output.
struct SimulateOptions {
  std::string casePath;
  std::string outputPath;
  std::optional<std::uint32_t> seed;
  bool pace = false;
  bool quiet = false;
  bool allowInvalid = false;
  std::string engine = "fast";
};

// Answers the progress check number `check` (0 before scenario 0, 1 before
// scenario 100, ...) with a cancellation.
int CancelAtCheck(void* context, int event, std::int32_t, std::int32_t) {
  // context counts the checks still to pass; the post-decrement answers 1 only where it was 0, so
  // a count of 2 lets checks 0 and 1 go on and cancels at check 2.
  auto* remaining = static_cast<int*>(context);
  if (event != CREDITSIM_PROGRESS_REPORT) return 0;
  return (*remaining)-- == 0 ? 1 : 0;
}

int RunSimulate(const SimulateOptions& o) {
  HostCase hostCase;
  try {
    // The output is the same with only the tail slots the calls can fill.
    hostCase = LoadCaseFile(o.casePath, CaseTails::kTheCallsFill);
  } catch (const InputError& e) {
    throw CliError(kExitBadInput, o.casePath + ": " + e.what());
  }
  const std::int64_t N = hostCase.IssuerCount();
  try {
    // Refuses, as bad input and before anything runs, a scenario count that the library's period
    // check rejects for N issuers.
    analysis::CheckScenariosWithinPeriod(hostCase.scenarioCount, N);
  } catch (const analysis::AnalysisError& e) {
    throw CliError(kExitBadInput, o.casePath + ": " + e.what());
  }
  // A correlation in the case must pass the check unless --allow-invalid lets it through; without
  // one, a non-finite factor entry only warns.
  if (hostCase.correlation) {
    RequireValidCorrelation(o.casePath, *hostCase.correlation, N, o.allowInvalid);
  } else if (const auto entry = NonFiniteFactorEntry(hostCase.Doubles("factor"), N)) {
    // The library defines what a non-finite factor does (the issuers it
    // reaches default), so the run goes on; the host should still know.
    std::cerr << o.casePath << ": warning: factor: " << *entry << ", where the run reads it\n";
  }
  creditsim_options options{};
  // Zero-initialised first, so every field not set here keeps zero; structSize tells the C
  // interface how large the caller's struct is.
  options.structSize = sizeof options;
  if (o.seed) {
    options.hasSeed = 1;
    options.seed = *o.seed;
  }
  options.pace = o.pace ? 1 : 0;
  options.engine = o.engine == "reference" ? CREDITSIM_ENGINE_REFERENCE : CREDITSIM_ENGINE_DEFAULT;
  options.terminalProgress = o.quiet ? 0 : 1;
  // -1 when the case names no check; it is read only through CancelAtCheck, installed only when
  // the case does.
  int checksBeforeCancel = hostCase.cancelAtCheck.value_or(-1);
  if (hostCase.cancelAtCheck) {
    options.progress = CancelAtCheck;
    options.progressContext = &checksBeforeCancel;
  }
  creditsim_cancel_token* token = creditsim_cancel_token_create();
  struct TokenGuard {
    creditsim_cancel_token* token;
    ~TokenGuard() { creditsim_cancel_token_destroy(token); }
  } guard{token};
  options.cancel = token;
  // Locals are destroyed in reverse order, so this goes before the guard frees the token.
  InterruptCancels onCtrlC(token);

  const CaseRunResult result = RunCase(hostCase, options);
  // Cancelled and period-limited runs still write their partial arrays; any other status becomes
  // bad input with the library's message.
  if (result.status != CREDITSIM_OK && result.status != CREDITSIM_CANCELLED &&
      result.status != CREDITSIM_PERIOD_REACHED) {
    throw CliError(kExitBadInput, o.casePath + ": " + result.error);
  }
  const std::string output = CaseResultJson(hostCase, result);
  if (o.outputPath.empty() || o.outputPath == "-") {
    WriteStandardOutput(output);
  } else {
    WriteFileAtomically(o.outputPath, output);
  }
  if (!o.quiet) std::cerr << "seed " << result.seed << (result.cancelled ? " (cancelled)" : "") << "\n";
  // Checked before cancellation, so a run that did both exits with kExitPeriodReached.
  if (result.periodReached) {
    std::cerr << o.casePath << ": " << analysis::PeriodStopMessage(result.scenariosRun, hostCase.scenarioCount) << "\n";
    return kExitPeriodReached;
  }
  return result.cancelled ? CancelledExitCode() : kExitOk;
}

}  // namespace

void AddSimulateCommand(CLI::App& app, CommandAction& action) {
  auto* command = app.add_subcommand(
      "simulate",
      "Run one host-emulation case: the 25 arrays and 7 scalars of a Simulate call as JSON, "
      "written back as the call leaves them");
  auto o = std::make_shared<SimulateOptions>();
  command->add_option("CASE", o->casePath, "case file (JSON)")->required();
  command->add_option("-o,--output", o->outputPath, "write the result here instead of standard output");
  AddWholeOption(*command, "--seed", o->seed, 0, kMaxSeed, "generator seed (default: the case's seed, else the clock)");
  command->add_flag("--pace", o->pace, "really pause at the progress checks (100 ms every 100 scenarios)");
  command->add_flag("-q,--quiet", o->quiet, "no progress display");
  command->add_flag("--allow-invalid", o->allowInvalid,
                    "run with a `correlation` that is not a symmetric positive definite correlation matrix instead "
                    "of refusing it; its factor may hold NaN, and issuers it reaches then default in every scenario");
  command->add_option("--engine", o->engine, "fast (default) or reference")
      ->check(CLI::IsMember({"fast", "reference"}));
  // The captured shared options outlive this function; the case runs only when the stored action
  // is called.
  command->callback([&action, o] { action = [o] { return RunSimulate(*o); }; });
}

}  // namespace creditsim::cli
