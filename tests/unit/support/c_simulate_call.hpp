// A SimulateWithOptions call over a case's arrays with the options passed
// exactly as given (cases::RunCase fills in structSize itself), and the
// state of every array, to show that a refused call wrote nothing.
#pragma once

#include <array>
#include <string>

#include "testing/host_case.hpp"
#include "support/bit_equal.hpp"

namespace creditsim::testing {

struct CCallResult {
  int status = CREDITSIM_OK;
  std::string error;  // creditsim_last_error() after the call
};

// `descriptors` may be edited by `edit` before the call (a wrong type, a
// null reference, ...).
template <class Edit>
CCallResult CallSimulateWithOptions(cases::HostCase& c, const creditsim_options* options, Edit&& edit) {
  std::array<HostArray, cases::kArrayCount> d;
  std::array<HostArray*, cases::kArrayCount> r;
  for (int i = 0; i < cases::kArrayCount; ++i) {
    cases::CaseArray& a = c.arrays[static_cast<std::size_t>(i)];
    const bool int16 = cases::IsInt16Array(i);
    const auto size = static_cast<std::int32_t>(int16 ? a.ints.size() : a.doubles.size());
    void* data = int16 ? static_cast<void*>(a.ints.data()) : static_cast<void*>(a.doubles.data());
    d[static_cast<std::size_t>(i)] = {int16 ? CREDITSIM_INT16 : CREDITSIM_DOUBLE, 1, {size, 0}, data};
    r[static_cast<std::size_t>(i)] = &d[static_cast<std::size_t>(i)];
  }
  const std::int32_t N = c.IssuerCount();
  constexpr std::size_t factor = ArrayIndex("factor");
  d[factor] = {CREDITSIM_DOUBLE, 2, {N, N}, c.arrays[factor].doubles.data()};  // the factor gives N
  HostArray** p = r.data();
  edit(p);
  CCallResult result;
#define CREDITSIM_TEST_REFERENCE(name, element, direction, length) &p[ArrayIndex(#name)],
  result.status = SimulateWithOptions(CREDITSIM_SIMULATION_ARRAYS(CREDITSIM_TEST_REFERENCE) c.scenarioCount, c.tailSize,
                                      c.spreadVolatility, c.market1Volatility, c.market2Volatility, c.recoveryMeanA,
                                      c.recoveryMeanB, options);
#undef CREDITSIM_TEST_REFERENCE
  result.error = creditsim_last_error();
  return result;
}

inline CCallResult CallSimulateWithOptions(cases::HostCase& c, const creditsim_options* options) {
  return CallSimulateWithOptions(c, options, [](HostArray**) {});
}

// Every array of two cases bit for bit; the failure names the first array
// that differs.
inline ::testing::AssertionResult SameArrays(const cases::HostCase& actual, const cases::HostCase& expected) {
  for (int i = 0; i < cases::kArrayCount; ++i) {
    const auto& a = actual.arrays[static_cast<std::size_t>(i)];
    const auto& e = expected.arrays[static_cast<std::size_t>(i)];
    auto same = BitEqual(a.doubles, e.doubles);
    if (same) same = BitEqual(a.ints, e.ints);
    if (!same) return same << " in " << cases::kArrayNames[static_cast<std::size_t>(i)];
  }
  return ::testing::AssertionSuccess();
}

}  // namespace creditsim::testing
