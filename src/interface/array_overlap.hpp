// No array that a run writes may share memory with another array of the
// same call. The engines read inputs while they write outputs, and write
// one output while they read another back (the tail store merges the host's
// tails with the run's scenarios), so any shared byte would give numbers
// that depend on the order of the engine's loads and stores, or overwrite an
// input; such a call is refused before anything is written.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "creditsim/simulation_arrays.hpp"

namespace creditsim {

// The bytes of one array that a call uses: as many elements as its length
// needs for the call's counts, not as many as the host passed.
struct UsedBytes {
  std::string_view name;
  ArrayDirection direction;
  const void* data;
  std::size_t bytes;
};

// Throws Error (CREDITSIM_ERROR_ARRAY_OVERLAP) naming both arrays, in
// `arrays`' order, when an array that is not an input shares a byte with
// any other; inputs may share memory with inputs. Sorted by address, so
// O(n log n).
void RequireNoOverlap(std::span<const UsedBytes> arrays);

}  // namespace creditsim
