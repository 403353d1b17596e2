// Fuzz target: the portfolio loader of `creditsim check` and `creditsim run`.
// The input is a whole portfolio directory in the split format of
// portfolio_split.hpp (portfolio.toml first, then "=== name" sections). It is
// written to a fresh directory and checked as `creditsim check` does. A
// portfolio that passes the check is then run with a handful of scenarios: a
// run of a checked portfolio into a writable scratch directory has no reason
// to fail, so an exit status of 1 there is a bug (an input problem the check
// let through) and stops the fuzzer (a contract check, contract_checks.hpp).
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

  // Whatever the files hold, they are input: a bad one is exit status 2
  // with file:line, never a failure of the program (1).
  const int checkStatus = creditsim::fuzz::RunProgram({"check", directory});
  creditsim::fuzz::RequireContract(checkStatus != creditsim::cli::kExitFailure);
  if (checkStatus != creditsim::cli::kExitOk) return 0;
  const int status = creditsim::fuzz::RunProgram(
      {"run", directory, "--scenarios", "40", "--tail", "4", "--seed", "1", "--threads", "1", "--quiet", "--out", output});
  creditsim::fuzz::RequireContract(status != creditsim::cli::kExitFailure);
  return 0;
}
