// Fuzz target: the portfolio loader of `creditsim check` and `creditsim run`.
// The input is a whole portfolio directory in the split format of
// portfolio_split.hpp (portfolio.toml first, then "=== name" sections). It is
// written to a fresh directory and run with a handful of scenarios, which
// first reads and checks it as `creditsim check` does. Exit status 1 (a
// failure of the program, not of the input) stops the fuzzer: it means an
// input problem the checks let through (a contract check,
// contract_checks.hpp).
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "contract_checks.hpp"
#include "exit_codes.hpp"
#include "fuzz_support.hpp"
#include "portfolio_split.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  creditsim::fuzz::SilenceProgramOutput();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace fs = std::filesystem;
  const std::string directory = creditsim::fuzz::ScratchDirectory() + "/portfolio";
  const std::string output = creditsim::fuzz::ScratchDirectory() + "/out";
  fs::remove_all(directory);
  fs::remove_all(output);
  fs::create_directory(directory);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto& [name, content] : creditsim::fuzz::SplitPortfolioInput(text)) {
    creditsim::fuzz::WriteBytes(directory + "/" + name, reinterpret_cast<const std::uint8_t*>(content.data()),
                                content.size());
  }

  // `run` reads and checks the directory exactly as `check` does before it
  // simulates anything, so one call covers both (each table read costs the
  // CSV reader's large buffer, which dominates an input's time). Whatever
  // the files hold, they are input: a bad one is exit status 2 with
  // file:line, and a portfolio that passes the checks runs into a writable
  // scratch directory, so a failure of the program (1) is a bug.
  const int status = creditsim::fuzz::RunProgram(
      {"run", directory, "--scenarios", "40", "--tail", "4", "--seed", "1", "--threads", "1", "--quiet", "--out", output});
  creditsim::fuzz::RequireContract(status != creditsim::cli::kExitFailure);
  return 0;
}
