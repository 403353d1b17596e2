// Runs a simulation for Python: with the GIL released, reporting progress to
// the `progress` argument of the Python call, and cancelled by Ctrl-C.
#pragma once

#include <functional>

#include <pybind11/pybind11.h>

#include "creditsim/creditsim.hpp"

namespace creditsim::python {

// What a run needs from the caller: the library's progress callback and
// cancel token, to be passed on in SimulationOptions.
using LibraryRun = std::function<SimulationOutcome(const ProgressCallback& progress, CancelToken& cancel)>;

// Calls `run` on the calling thread with the GIL released: `run` must not
// touch Python objects, and what it throws is rethrown here. `progress` is
// the Python argument:
// None or False for no display, True for a progress bar, or a callable
// receiving (done, total) that may return True to cancel. Ctrl-C cancels
// the run at its next check; once the run has stopped and its arrays hold
// the completed scenarios, KeyboardInterrupt is raised (as is an exception
// from the callable), carrying the run's Outcome as its `outcome`.
SimulationOutcome RunInterruptibly(const pybind11::object& progress, const LibraryRun& run);

}  // namespace creditsim::python
