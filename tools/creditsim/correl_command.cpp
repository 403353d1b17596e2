// creditsim correl CASE.json: the triangular factor of a correlation matrix.
#include <memory>

#include "commands.hpp"
#include "correlation_check.hpp"
#include "creditsim/creditsim.h"
#include "exit_codes.hpp"
#include "output_file.hpp"
#include "testing/host_case.hpp"
#include "testing/input_excerpt.hpp"
#include "testing/json_numbers.hpp"

namespace creditsim::cli {

using namespace cases;  // the host-emulation case format

namespace {

// Filled by CLI11 while it parses the arguments, then read by RunCorrel when the action runs.
struct CorrelOptions {
  std::string casePath;
  bool allowInvalid = false;
};

// A correl file is a case file of which only `correlation` is read, so the
// other keys of the case format may stand beside it; any other key is
// refused like in a case.
std::vector<double> ReadCorrelation(const std::string& path) {
  // Any InputError from reading the file or from checking its keys and numbers becomes a CliError
  // with exit status 2 and the path in front.
  try {
    const nlohmann::json document = ReadJsonFile(path);
    if (!document.is_object()) throw InputError("expected a JSON object, found " + DescribeJsonValue(document));
    // Keys are checked before "correlation" is looked up, so an unknown key is reported even when
    // "correlation" is also missing.
    for (const auto& [key, value] : document.items()) {
      if (!IsCaseKey(key)) throw InputError("unknown key \"" + Excerpt(key) + "\"");
    }
    if (!document.contains("correlation")) throw InputError("missing key \"correlation\"");
    return ReadDoubleList(document["correlation"], "correlation");
  } catch (const InputError& e) {
    throw CliError(kExitBadInput, path + ": " + e.what());
  }
}

int RunCorrel(const CorrelOptions& o) {
  const std::string& path = o.casePath;
  std::vector<double> correlation = ReadCorrelation(path);
  // For 9 elements n is 3 and 3 * 3 matches; for 10 elements no whole n squares to 10, so the size
  // check below refuses the file.
  const std::int64_t n = IntegerSquareRoot(static_cast<std::int64_t>(correlation.size()));
  if (n * n != static_cast<std::int64_t>(correlation.size())) {
    throw CliError(kExitBadInput, path + ": correlation: holds " + std::to_string(correlation.size()) +
                                      " elements, which is not the square of an issuer count");
  }
  // The check runs before Correl is called, because Correl factors whatever it is given.
  RequireValidCorrelation(path, correlation, n, o.allowInvalid);
  std::vector<double> factor(correlation.size());
  // Both descriptors point straight into the vectors' buffers as n x n doubles, so the vectors
  // must outlive the Correl call.
  HostArray input{CREDITSIM_DOUBLE, 2, {static_cast<std::int32_t>(n), static_cast<std::int32_t>(n)}, correlation.data()};
  HostArray output{CREDITSIM_DOUBLE, 2, {static_cast<std::int32_t>(n), static_cast<std::int32_t>(n)}, factor.data()};
  HostArray* inputRef = &input;
  HostArray* outputRef = &output;
  if (Correl(&inputRef, &outputRef) != CREDITSIM_OK) {
    throw CliError(kExitBadInput, path + ": " + creditsim_last_error());
  }
  // The whole JSON text is built first and written once, so a failed write ends with exit 1
  // instead of leaving partial output.
  std::string out = "{\"factor\": ";
  AppendJsonDoubleArray(out, factor);
  out += "}\n";
  WriteStandardOutput(out);
  return kExitOk;
}

}  // namespace

void AddCorrelCommand(CLI::App& app, CommandAction& action) {
  auto* command = app.add_subcommand(
      "correl", "Factor a correlation matrix: reads {\"correlation\": [n*n values]} and prints {\"factor\": [...]}");
  // Held in a shared_ptr because the parse callback and the deferred action both capture it after
  // AddCorrelCommand returns.
  auto o = std::make_shared<CorrelOptions>();
  command->add_option("CASE", o->casePath, "JSON file with the flat n x n correlation matrix")->required();
  command->add_flag("--allow-invalid", o->allowInvalid,
                    "factor a matrix that is not a symmetric positive definite correlation matrix (non-finite, "
                    "diagonal not 1, asymmetric, no positive pivot) instead of refusing it; its factor may hold NaN");
  // The callback only records what to run; RunCorrel runs later, when the caller invokes the
  // action.
  command->callback([&action, o] { action = [o] { return RunCorrel(*o); }; });
}

}  // namespace creditsim::cli
