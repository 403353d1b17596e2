// A simulation case as Python passes it: a mapping with the 25 arrays and
// the seven scalars under their names (and optionally "seed"), turned into
// the library's spans over the caller's own memory.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "arrays_in_use.hpp"
#include "creditsim/creditsim.hpp"

namespace creditsim::python {

struct CaseCall {
  SimulationArrays arrays;
  SimulationParameters parameters;
  std::optional<std::uint32_t> seed;  // the case's "seed", if it has one
  // The arrays the spans address, in the table's order, to be held for as
  // long as the call runs.
  std::vector<ArrayUse> held;
};

// Checks the whole case before anything is run, and throws Error listing
// every problem: a missing or unknown key, an array of the wrong element
// type, layout or shape, a read-only array the run writes, an array the run
// writes sharing memory with another, a scalar out of range. The library
// then checks lengths and index values, also before it writes anything.
//
// Counts are taken as the library takes them from host arrays: N from the
// first extent of a 2-D `factor` (the square root of a 1-D one's length), M
// from the first extent of `assetFace`.
CaseCall ReadCase(pybind11::handle mapping);

}  // namespace creditsim::python
