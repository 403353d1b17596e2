// Fuzz target: the numeric options of every command. The input is up to
// four option texts separated by NUL bytes. Each is read as a whole number
// and as a real number by the program's one reader (number_option.hpp),
// whose promises are checked against the C library's own readers, and all
// are given to `creditsim run` as --scenarios, --seed, --threads and --dof
// of a portfolio that does not exist: whatever the texts, the program must
// end with status 2 (a refused option, or then the missing portfolio) and
// never crash or fail.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "contract_checks.hpp"
#include "exit_codes.hpp"
#include "fuzz_support.hpp"
#include "number_option.hpp"

namespace {

using creditsim::fuzz::RequireContract;

bool AllDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// An accepted whole number is in range, reads back from its own digits, and
// is what strtoll reads from plain digits.
void CheckWholeNumber(const std::string& text, std::int64_t low, std::int64_t high) {
  std::int64_t value = 0;
  try {
    value = creditsim::cli::ReadWholeNumber(text, low, high);
  } catch (const creditsim::cli::NumberTextError& e) {
    RequireContract(e.what()[0] != '\0');
    return;
  }
  RequireContract(value >= low && value <= high);
  RequireContract(creditsim::cli::ReadWholeNumber(std::to_string(value), low, high) == value);
  if (AllDigits(text) && text.size() <= 18) RequireContract(std::strtoll(text.c_str(), nullptr, 10) == value);
}

// An accepted real number is a finite normal double or zero, and the very
// double strtod rounds the whole text to.
void CheckRealNumber(const std::string& text) {
  double value = 0;
  try {
    value = creditsim::cli::ReadRealNumber(text);
  } catch (const creditsim::cli::NumberTextError& e) {
    RequireContract(e.what()[0] != '\0');
    return;
  }
  RequireContract(std::isfinite(value) && (value == 0 || std::isnormal(value)));
  char* end = nullptr;
  errno = 0;
  const double rounded = std::strtod(text.c_str(), &end);
  RequireContract(end == text.c_str() + text.size() && errno == 0 && rounded == value);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  creditsim::fuzz::SilenceProgramOutput();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> texts;
  for (std::size_t start = 0; texts.size() < 4;) {
    const std::size_t end = std::min(input.find('\0', start), input.size());
    texts.emplace_back(input.substr(start, end - start));
    if (end == input.size()) break;
    start = end + 1;
  }
  texts.resize(4, "1");
  for (const std::string& text : texts) {
    CheckWholeNumber(text, 1, 2147483647);
    CheckWholeNumber(text, 0, 4294967295);
    CheckWholeNumber(text, -1000, 1000);
    CheckRealNumber(text);
  }
  // A text starting with '-' may read as an option rather than a value; the
  // `--flag=text` form gives it to the option whatever it holds.
  const int status = creditsim::fuzz::RunProgram(
      {"run", "--quiet", "--copula", "t", "--scenarios=" + texts[0], "--seed=" + texts[1], "--shards", "2",
       "--threads=" + texts[2], "--dof=" + texts[3], "--out", creditsim::fuzz::ScratchDirectory() + "/out",
       creditsim::fuzz::ScratchDirectory() + "/no-such-portfolio"});
  RequireContract(status == creditsim::cli::kExitBadInput);
  return 0;
}
