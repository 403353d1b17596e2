// Fuzz target: the case-file reader of `creditsim simulate` and `creditsim
// correl`. The input is the bytes of a case file. It is written to a file,
// since the reader takes a path, and read as a case; both commands then run
// on it as the program would. When the case is small enough to simulate in
// about a millisecond, `simulate` runs it on both engines with one seed, and
// the two must agree to the byte: in their exit status and, when they write
// one, in their output file. Neither command may fail with exit status 1 (a
// failure of the program rather than of the input) on a file it could read;
// that and the reader's own promise to throw only InputError are contract
// checks (contract_checks.hpp).
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "contract_checks.hpp"
#include "exit_codes.hpp"
#include "fuzz_support.hpp"
#include "testing/host_case.hpp"

namespace {

using creditsim::cli::kExitBadInput;
using creditsim::cli::kExitFailure;
using creditsim::fuzz::ReadBytes;
using creditsim::fuzz::RequireContract;
using creditsim::fuzz::RunProgram;
using creditsim::fuzz::ScratchDirectory;

// Bounds on what one input may cost to simulate.
constexpr std::int64_t kMaxIssuers = 48;
constexpr std::int64_t kMaxAssets = 512;
constexpr std::int64_t kMaxScenariosInAll = 1000;  // over every repeat

bool CheapToSimulate(const creditsim::cases::HostCase& hostCase) {
  const std::int64_t issuers =
      hostCase.correlation ? creditsim::cases::IntegerSquareRoot(static_cast<std::int64_t>(hostCase.correlation->size()))
                           : hostCase.IssuerCount();
  const std::int64_t scenarios = std::max<std::int64_t>(hostCase.scenarioCount, 0) * hostCase.repeat;
  return issuers <= kMaxIssuers && hostCase.AssetCount() <= kMaxAssets && scenarios <= kMaxScenariosInAll;
}

// Runs `simulate` on one engine; returns the exit status and what it wrote.
std::pair<int, std::string> Simulate(const std::string& casePath, const char* engine) {
  const std::string output = ScratchDirectory() + "/result-" + engine + ".json";
  std::filesystem::remove(output);
  const int status = RunProgram({"simulate", casePath, "--quiet", "--seed", "20040630", "--engine", engine, "-o", output});
  return {status, std::filesystem::exists(output) ? ReadBytes(output) : std::string()};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  creditsim::fuzz::SilenceProgramOutput();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string casePath = ScratchDirectory() + "/case.json";
  creditsim::fuzz::WriteBytes(casePath, data, size);

  // `correl` reads only the correlation key, so it runs on every input; its
  // cost is bounded by the input's length. A bad file is bad input (exit
  // status 2), never a failure of the program (1).
  RequireContract(RunProgram({"correl", casePath}) != kExitFailure);

  creditsim::cases::HostCase hostCase;
  try {
    hostCase = creditsim::cases::LoadCaseFile(casePath);
  } catch (const creditsim::cases::InputError&) {
    return 0;
  } catch (const std::exception&) {
    // The reader promises InputError, which the commands turn into a
    // message naming the file; anything else ends as an anonymous failure.
    RequireContract(false);
    return 0;
  }
  if (!CheapToSimulate(hostCase)) return 0;

  const auto [fastStatus, fastOutput] = Simulate(casePath, "fast");
  const auto [referenceStatus, referenceOutput] = Simulate(casePath, "reference");
  // The engines are two ways of computing the same bits.
  if (fastStatus != referenceStatus || fastOutput != referenceOutput) __builtin_trap();
  // A refused case writes nothing.
  if (fastStatus == kExitBadInput && !fastOutput.empty()) __builtin_trap();
  RequireContract(fastStatus != kExitFailure);
  return 0;
}
