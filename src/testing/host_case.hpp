// A host-emulation case: the 25 arrays of a Simulate call as flat lists in
// parameter order, the seven scalars, and the seed, read from and written to
// JSON. `correlation` may stand in for `factor` (Correl then runs first).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "creditsim/creditsim.h"
#include "creditsim/creditsim.hpp"
#include "creditsim/simulation_arrays.hpp"
#include "testing/json_input.hpp"

namespace creditsim::cases {

inline constexpr int kArrayCount = static_cast<int>(kSimulationArrays.size());

// Names of the array parameters, in call order.
#define CREDITSIM_CASE_ARRAY_NAME(name, element, direction, length) #name,
inline constexpr std::array<const char*, kArrayCount> kArrayNames = {
    CREDITSIM_SIMULATION_ARRAYS(CREDITSIM_CASE_ARRAY_NAME)};
#undef CREDITSIM_CASE_ARRAY_NAME

inline bool IsInt16Array(int index) { return !kSimulationArrays[static_cast<std::size_t>(index)].isDouble; }

// Whether `key` is one a case may hold: an array, `correlation`, a scalar,
// `seed`, `cancelAtCheck` or `repeat`.
bool IsCaseKey(const std::string& key);

struct CaseArray {
  std::vector<double> doubles;       // for double arrays
  std::vector<std::int16_t> ints;    // for 16-bit arrays
  bool given = false;                // present in the case (not zero-filled)
};

struct HostCase {
  std::array<CaseArray, kArrayCount> arrays;
  std::optional<std::vector<double>> correlation;
  std::int32_t scenarioCount = 0;
  std::int32_t tailSize = 0;  // as passed: only the low 16 bits are used
  double spreadVolatility = 0, market1Volatility = 0, market2Volatility = 0;
  double recoveryMeanA = 0, recoveryMeanB = 0;
  std::optional<std::uint32_t> seed;
  std::optional<int> cancelAtCheck;  // answer yes at this progress check
  int repeat = 1;                    // calls made one after another
  // When set, the slots each tail array holds and the tail size the calls
  // pass, in place of tailSize's K (see TailsTheCallsFill); the output
  // still has K slots.
  std::optional<std::int16_t> heldTailSlots;

  std::vector<double>& Doubles(const char* name);
  std::vector<std::int16_t>& Ints(const char* name);
  // N: from `correlation` when the case gives one, else from `factor`.
  std::int32_t IssuerCount() const;
  std::int32_t AssetCount() const;
};

// A JSON array of doubles (numbers or the non-finite strings); `name`
// labels the errors, e.g. "correlation[3]: ...".
std::vector<double> ReadDoubleList(const nlohmann::json& value, const std::string& name);

// The largest r with r * r <= value.
std::int64_t IntegerSquareRoot(std::int64_t value);

// How a case that gives none of the five tail arrays holds them.
enum class CaseTails {
  kAsGiven,      // K slots, as tailSize says
  kTheCallsFill  // no more slots than its calls can fill (TailsTheCallsFill)
};

// Reads a case; arrays it leaves out are zero-filled to the least length the
// call needs. Throws InputError for an unknown key, a value of the wrong kind
// or range, and a `factor` shorter than the N x N its `correlation` needs.
// Other arrays that are given are passed as they are, for the library to
// measure against the counts.
HostCase ParseCase(const nlohmann::json& document, CaseTails tails = CaseTails::kAsGiven);
HostCase LoadCaseFile(const std::string& path, CaseTails tails = CaseTails::kAsGiven);

// The slots a case's tail arrays need when it gives none of them: its
// calls insert at most scenarioCount x repeat values into lists of one
// value (zero) throughout, and an insertion moves a slot one place down,
// so the slots from there on keep their zero whatever K is. Nothing when
// the case gives a tail array (the host's values decide) or K is no more.
std::optional<std::int16_t> TailsTheCallsFill(const HostCase& hostCase);

struct CaseRunResult;

// The output document: every array as it stands, then the seed and, when
// the run stopped early, why.
std::string CaseResultJson(const HostCase& hostCase, const CaseRunResult& result);

// Spans over the case's arrays, for the C++ API and the internals.
SimulationArrays ArraysOf(HostCase& hostCase);
SimulationParameters ParametersOf(const HostCase& hostCase);

struct CaseRunResult {
  int status = CREDITSIM_OK;  // of the last call
  std::string error;          // creditsim_last_error() when refused
  std::uint32_t seed = 0;
  bool cancelled = false;
  bool periodReached = false;  // stopped before the generator's period
  std::int32_t scenariosRun = 0;  // by the last call
};

// Runs the case through the C interface, as a host would: Correl first when
// the case gives `correlation`, then `repeat` calls of SimulateWithOptions.
CaseRunResult RunCase(HostCase& hostCase, creditsim_options options);

}  // namespace creditsim::cases
