/*
 * Builds the command-line application, lets the chosen subcommand's callback store the action to
 * run, and turns parsing, that action's result and its exceptions into an exit status. After the
 * run, standard output is flushed so that a failed write still changes the status.
 */
#include "app.hpp"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <new>
#include <stdexcept>

#include <CLI/CLI.hpp>

#include "commands.hpp"
#include "creditsim/creditsim.h"
#include "creditsim/portfolio.hpp"
#include "exit_codes.hpp"
#include "output_file.hpp"

namespace creditsim::cli {
namespace {

int Run(CLI::App& app, CommandAction& action, int argc, char** argv, const std::string& programName) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // app.exit prints CLI11's message; a status of 0 comes from a help or version request, which
    // ends the run successfully.
    const int status = app.exit(e);
    return status == 0 ? kExitOk : kExitBadInput;
  }
  try {
    // Only the parsed subcommand's callback sets action; if it is left empty, nothing runs and the
    // run succeeds.
    return action ? action() : kExitOk;
  } catch (const CliError& e) {
    std::cerr << programName << ": " << e.what() << "\n";
    return e.exitCode;
  } catch (const analysis::AnalysisError& e) {
    std::cerr << programName << ": " << e.what() << "\n";
    // Library errors map by kind: bad input gets its own exit code, any other kind the general
    // failure code.
    return e.kind() == analysis::AnalysisError::Kind::kBadInput ? kExitBadInput : kExitFailure;
  } catch (const std::bad_alloc&) {
    // The allocations an input sizes say themselves what did not fit; this
    // is any other one.
    std::cerr << programName << ": out of memory: the input needs more memory than this machine has free\n";
    return kExitFailure;
  } catch (const std::length_error&) {
    std::cerr << programName << ": out of memory: the input needs an array larger than this machine can address\n";
    return kExitFailure;
  } catch (const std::exception& e) {
    std::cerr << programName << ": " << e.what() << "\n";
    return kExitFailure;
  }
}

}  // namespace

int RunApplication(int argc, char** argv, const std::string& programName) {
  CLI::App app{"creditsim: credit-portfolio risk by Monte Carlo simulation", programName};
  app.set_version_flag("--version", programName + " " + creditsim_version());
  app.require_subcommand(1);
  CommandAction action;
  AddCorrelCommand(app, action);
  AddSimulateCommand(app, action);
  AddRunCommand(app, action);
  AddCheckCommand(app, action);
  AddBenchCommand(app, action);
  const int status = Run(app, action, argc, argv, programName);
  // Whatever a command printed must have arrived: a full disk behind a
  // redirection is a failure, not a finished result.
  if (!FlushStandardOutput()) {
    // errno is saved first because writing the message below may change it.
    const int error = errno;
    std::cerr << programName << ": standard output: cannot write"
              << (error != 0 ? std::string(": ") + std::strerror(error) : "") << "\n";
    // A failure the command already reported keeps its own status; only a run that had succeeded
    // becomes a failure.
    return status == kExitOk ? kExitFailure : status;
  }
  return status;
}

}  // namespace creditsim::cli
