// Besides the sanitizers, each target checks promises that are not about
// memory: exit statuses, which calls must be refused, what a reader may
// throw. When such a promise is already known to be broken, every run of the
// target stops on it at once and finds nothing else; setting
// CREDITSIM_FUZZ_SAFETY_ONLY=1 skips these checks, so that a campaign can
// look for memory errors, undefined behaviour, hangs and refused calls that
// wrote something past a known fault.
#pragma once

#include <cstdlib>
#include <cstring>

namespace creditsim::fuzz {

inline bool CheckContracts() {
  static const bool check = [] {
    const char* value = std::getenv("CREDITSIM_FUZZ_SAFETY_ONLY");
    return value == nullptr || std::strcmp(value, "1") != 0;
  }();
  return check;
}

// Stops the fuzzer when a checked promise is broken.
inline void RequireContract(bool kept) {
  if (CheckContracts() && !kept) __builtin_trap();
}

}  // namespace creditsim::fuzz
