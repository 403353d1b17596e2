// The run works on the calling thread with the GIL released, and Python is
// reached only from the run's progress checks (every 100 scenarios, or
// every 0.1 s in a sharded run): the caller's progress display at each
// check, and, on the main thread, Python's signal handlers at most every
// 50 ms. Python runs signal handlers only on the main thread and only while
// it holds the GIL there, so this is where a Ctrl-C becomes a
// KeyboardInterrupt; it cancels the run at that check, and is raised once
// the run has stopped and its arrays hold the completed scenarios.
//
// Running elsewhere than on the calling thread would let the calling thread
// watch for signals between checks, but the cancellation waits for the next
// check either way, and a run on another thread measured about 2 % slower.
#include "interruptible_run.hpp"

#include <Python.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <optional>

namespace creditsim::python {
namespace py = pybind11;

namespace {

using Clock = std::chrono::steady_clock;

// How often a run lets Python handle pending signals, at most: a check
// takes the GIL, which costs more than a scenario of a small portfolio.
constexpr Clock::duration kSignalInterval = std::chrono::milliseconds(50);

// What the progress checks share with the call.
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

  // Whether the signal handlers are due at this check.
  bool SignalsDue() {
    const Clock::rep now = Clock::now().time_since_epoch().count();
    Clock::rep last = lastSignalCheck_.load(std::memory_order_relaxed);
    if (now - last < kSignalInterval.count()) return false;
    return lastSignalCheck_.compare_exchange_strong(last, now, std::memory_order_relaxed);
  }

 private:
  std::mutex mutex_;
  std::exception_ptr pythonError_;
  std::atomic<Clock::rep> lastSignalCheck_{Clock::now().time_since_epoch().count()};
};

// The exception Python has set, as a C++ exception that carries it.
std::exception_ptr CurrentPythonError() {
  try {
    throw py::error_already_set();
  } catch (...) {
    return std::current_exception();
  }
}

// The library's callback: the Python display (a callable (done, total) ->
// bool, or nothing) and, when `watchSignals`, the signal handlers. It holds
// a borrowed reference: the library copies and destroys callbacks while the
// GIL is released, where a reference count must not change; the caller
// keeps the display alive for the whole run. A check may come from another
// thread than the caller's; it takes the GIL there too (and Python runs no
// signal handlers there).
ProgressCallback CallbackFor(py::handle display, bool watchSignals, RunState& state) {
  return [display, watchSignals, &state](ProgressEvent event, std::int32_t done, std::int32_t total) -> bool {
    if (event != ProgressEvent::Report) return false;
    if (state.cancel.Requested()) return true;  // stopping already: Python is not called again
    const bool signalsDue = watchSignals && state.SignalsDue();
    if (!display && !signalsDue) return false;
    py::gil_scoped_acquire gil;
    if (signalsDue && PyErr_CheckSignals() != 0) {
      state.RecordPythonError(CurrentPythonError());
      return true;
    }
    if (!display) return false;
    try {
      const py::object answer = display(done, total);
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

bool OnMainThread() {
  const py::module_ threading = py::module_::import("threading");
  const py::object mainIdent = threading.attr("main_thread")().attr("ident");
  return mainIdent.equal(threading.attr("get_ident")());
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
  const bool watchSignals = OnMainThread();
  RunState state;
  ProgressCallback callback;
  if (!display.is_none() || watchSignals) {
    callback = CallbackFor(display.is_none() ? py::handle() : py::handle(display), watchSignals, state);
  }
  std::optional<SimulationOutcome> outcome;
  std::exception_ptr failure;
  {
    py::gil_scoped_release released;
    try {
      outcome = run(callback, state.cancel);
    } catch (...) {
      failure = std::current_exception();  // rethrown below, with the GIL
    }
  }
  if (ownBar) display.attr("close")(outcome ? py::object(py::int_(outcome->scenariosRun)) : py::object(py::none()));
  // A failure of the library says more about the arrays than an interrupt.
  if (failure) std::rethrow_exception(failure);
  // A Ctrl-C after the last check is the caller's as well, with the finished
  // run's outcome.
  if (watchSignals && !state.PythonError() && PyErr_CheckSignals() != 0) {
    state.RecordPythonError(CurrentPythonError());
  }
  if (state.PythonError()) RaiseWithOutcome(state.PythonError(), *outcome);
  return *outcome;
}

}  // namespace creditsim::python
