#include "interruptible_run.hpp"

namespace creditsim::python {

// First cut: no progress display and no Ctrl-C yet.
SimulationOutcome RunInterruptibly(const pybind11::object& /*progress*/, const LibraryRun& run) {
  CancelToken cancel;
  pybind11::gil_scoped_release release;
  return run(ProgressCallback{}, cancel);
}

}  // namespace creditsim::python
