// The run works on a thread of its own while the calling thread waits with
// the GIL released, in short slices. Python runs signal handlers only on the
// main thread and only when that thread runs Python code, so between slices
// the waiting thread takes the GIL and lets Python handle pending signals: a
// Ctrl-C becomes a KeyboardInterrupt there, which requests the run's
// cancellation and is raised once the run has stopped and its arrays hold
// the completed scenarios. The run's progress checks reach Python from the
// run's thread (or, in a sharded run, from the thread that watches the
// shards), which takes the GIL for each call.
#include "interruptible_run.hpp"

#include <Python.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

namespace creditsim::python {
namespace py = pybind11;

namespace {

// How often the waiting thread looks for signals: the longest a Ctrl-C
// waits before the run is asked to stop.
constexpr std::chrono::milliseconds kSignalSlice{50};

// What the run's thread and the waiting thread share.
class RunState {
 public:
  CancelToken cancel;

  // The first Python exception of the run (from the progress callable or a
  // signal handler) is kept to be raised at the end; it also stops the run.
  void RecordPythonError(std::exception_ptr error) {
    {
      std::lock_guard lock(mutex_);
      if (!pythonError_) pythonError_ = std::move(error);
    }
    cancel.Request();
  }
  std::exception_ptr PythonError() {
    std::lock_guard lock(mutex_);
    return pythonError_;
  }

  void Finish(std::optional<SimulationOutcome> outcome, std::exception_ptr failure) {
    std::lock_guard lock(mutex_);
    outcome_ = outcome;
    failure_ = std::move(failure);
    finished_ = true;
    changed_.notify_all();
  }
  // Waits up to `slice`; true once the run has finished.
  bool WaitFinished(std::chrono::milliseconds slice) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, slice, [this] { return finished_; });
  }
  std::optional<SimulationOutcome> Outcome() const { return outcome_; }
  std::exception_ptr Failure() const { return failure_; }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool finished_ = false;
  std::optional<SimulationOutcome> outcome_;
  std::exception_ptr failure_;
  std::exception_ptr pythonError_;
};

// The exception Python has set, as a C++ exception that carries it.
std::exception_ptr CurrentPythonError() {
  try {
    throw py::error_already_set();
  } catch (...) {
    return std::current_exception();
  }
}

// The library's callback for a Python callable (done, total) -> bool. It
// holds a borrowed reference: the library copies and destroys callbacks on
// threads that do not hold the GIL, where a reference count must not change.
// The caller keeps the callable alive for the whole run.
ProgressCallback CallbackFor(py::handle callable, RunState& state) {
  return [callable, &state](ProgressEvent event, std::int32_t done, std::int32_t total) -> bool {
    if (event != ProgressEvent::Report) return false;
    if (state.cancel.Requested()) return true;  // stopping already: Python is not called again
    py::gil_scoped_acquire gil;
    try {
      const py::object answer = callable(done, total);
      const int stop = PyObject_IsTrue(answer.ptr());
      if (stop < 0) throw py::error_already_set();
      return stop == 1;
    } catch (...) {
      // Anything the callable raised ends the run and is raised to the
      // caller afterwards; it must not unwind through the library.
      state.RecordPythonError(std::current_exception());
      return true;
    }
  };
}

// The GIL released for the scope, taken back for short calls.
class ReleasedGil {
 public:
  ReleasedGil() : saved_(PyEval_SaveThread()) {}
  ~ReleasedGil() { PyEval_RestoreThread(saved_); }
  ReleasedGil(const ReleasedGil&) = delete;
  ReleasedGil& operator=(const ReleasedGil&) = delete;

  // Lets Python run pending signal handlers; an exception one raises is
  // returned, with Python's error indicator cleared.
  std::exception_ptr CheckSignals() {
    PyEval_RestoreThread(saved_);
    std::exception_ptr error;
    if (PyErr_CheckSignals() != 0) error = CurrentPythonError();
    saved_ = PyEval_SaveThread();
    return error;
  }

 private:
  PyThreadState* saved_;
};

// The display `progress` asks for: nothing, the package's progress bar, or
// the caller's callable.
py::object DisplayFor(const py::object& progress) {
  if (progress.is_none()) return py::none();
  if (py::isinstance<py::bool_>(progress)) {
    if (!progress.cast<bool>()) return py::none();
    return py::module_::import("creditsim._progress").attr("ProgressBar")();
  }
  if (!PyCallable_Check(progress.ptr())) {
    throw py::type_error("progress: expected None, True, False or a callable (done, total), got " +
                         std::string(py::str(py::type::handle_of(progress).attr("__name__"))));
  }
  return progress;
}

// Raises the Python exception that stopped the run, telling how far the run
// got: the exception's `outcome` is the Outcome a normal return would have
// given (when the extension binds SimulationOutcome and the exception takes
// attributes).
[[noreturn]] void RaiseWithOutcome(const std::exception_ptr& error, const SimulationOutcome& outcome) {
  try {
    std::rethrow_exception(error);
  } catch (py::error_already_set& e) {
    try {
      e.value().attr("outcome") = py::cast(outcome);
    } catch (const std::exception&) {
      PyErr_Clear();  // the exception stays as it was raised
    }
    throw;
  }
}

}  // namespace

SimulationOutcome RunInterruptibly(const py::object& progress, const LibraryRun& run) {
  const py::object display = DisplayFor(progress);
  const bool ownBar = !display.is_none() && !display.is(progress);
  RunState state;
  const ProgressCallback callback = display.is_none() ? ProgressCallback{} : CallbackFor(display, state);
  {
    ReleasedGil released;
    std::thread worker([&] {
      // A thread that calls Python at every progress check keeps one Python
      // thread state for the whole run, rather than making one per call.
      std::optional<py::gil_scoped_acquire> pythonThread;
      std::optional<py::gil_scoped_release> released;
      if (callback) {
        pythonThread.emplace();
        released.emplace();
      }
      try {
        state.Finish(run(callback, state.cancel), nullptr);
      } catch (...) {
        state.Finish(std::nullopt, std::current_exception());
      }
    });
    while (!state.WaitFinished(kSignalSlice)) {
      if (std::exception_ptr error = released.CheckSignals()) state.RecordPythonError(std::move(error));
    }
    worker.join();
  }
  if (ownBar) {
    const std::optional<SimulationOutcome> outcome = state.Outcome();
    display.attr("close")(outcome ? py::object(py::int_(outcome->scenariosRun)) : py::object(py::none()));
  }
  // A failure of the library says more about the arrays than an interrupt.
  if (state.Failure()) std::rethrow_exception(state.Failure());
  if (state.PythonError()) RaiseWithOutcome(state.PythonError(), *state.Outcome());
  return *state.Outcome();
}

}  // namespace creditsim::python
