// creditsim.correl and creditsim.simulate: the library's two calls over the
// caller's numpy arrays.
#include <limits>
#include <optional>
#include <string>

#include "arrays_in_use.hpp"
#include "case_arrays.hpp"
#include "correl_binding.hpp"
#include "creditsim/creditsim.hpp"
#include "creditsim/shards.hpp"
#include "interruptible_run.hpp"
#include "python_error.hpp"
#include "text_arguments.hpp"

namespace creditsim::python {
namespace py = pybind11;

namespace {

// Upper bound for the `shards` argument: OptionalInteger accepts 1..4096 shards, so `shards=5000`
// is refused before any array is read.
constexpr std::int64_t kMaxShards = 4096;

// Throws Error with the message as its text and as the only entry of its problem list, the same
// shape as the problems the case reader reports.
[[noreturn]] void Refuse(const std::string& problem) { throw Error(problem, {problem}); }

// An optional integer argument within [lo, hi].
std::optional<std::int64_t> OptionalInteger(const py::object& value, const char* name, std::int64_t lo,
                                            std::int64_t hi) {
  // None means the caller left the choice to the library, so the option stays empty.
  if (value.is_none()) return std::nullopt;
  // bool is refused although Python counts it as an integer, so `seed=True` is not taken as seed
  // 1; PyIndex_Check accepts any object with `__index__`, such as a numpy integer.
  if (py::isinstance<py::bool_>(value) || !PyIndex_Check(value.ptr())) {
    Refuse(std::string(name) + ": expected None or an integer, got " +
           std::string(py::str(py::type::handle_of(value).attr("__name__"))));
  }
  int overflow = 0;
  // A value beyond long long sets `overflow` instead of raising, so it gets the same message as
  // any other out-of-range value: `seed=2**32` gives "seed: 4294967296 is outside 0..4294967295".
  const long long number = PyLong_AsLongLongAndOverflow(py::int_(value).ptr(), &overflow);
  if (overflow != 0 || number < lo || number > hi) {
    Refuse(std::string(name) + ": " + std::string(py::str(value)) + " is outside " + std::to_string(lo) + ".." +
           std::to_string(hi));
  }
  return number;
}

// Only these two exact spellings are accepted; "Fast" or "ref" is refused, and Refuse never
// returns, so no value is needed after it.
Engine EngineNamed(const std::string& name) {
  if (name == "fast") return Engine::Fast;
  if (name == "reference") return Engine::Reference;
  Refuse("engine: expected \"fast\" or \"reference\", got \"" + name + "\"");
}

// Every scalar argument is checked before the case is read, so a bad `seed`, `engine`, `shards` or
// `threads` is refused before any array is examined or held.
SimulationOutcome SimulateCase(const py::object& caseMapping, const py::object& seedArgument,
                               const py::object& engineName, const py::object& shardsArgument,
                               const py::object& threadsArgument, const py::object& progress) {
  const Engine engine = EngineNamed(Utf8Text(engineName, "engine"));
  const auto seed = OptionalInteger(seedArgument, "seed", 0, std::numeric_limits<std::uint32_t>::max());
  const auto shards = OptionalInteger(shardsArgument, "shards", 1, kMaxShards);
  const auto threads = OptionalInteger(threadsArgument, "threads", 1, std::numeric_limits<std::int32_t>::max());
  // Threads only apply to a sharded run, so `threads` without `shards` is refused instead of being
  // ignored.
  if (threads && !shards) Refuse("threads: only a sharded run (shards=P) runs on several threads");
  CaseCall call = ReadCase(caseMapping);
  // The arrays stay claimed for the rest of this call, since `inUse` lives until SimulateCase
  // returns, which covers the whole run inside RunInterruptibly.
  const ArraysInUse inUse("simulate", std::move(call.held));

  // The run gets the progress callback and cancel token that RunInterruptibly supplies; the
  // Outcome it returns, including a cancelled one, is this call's result.
  return RunInterruptibly(progress, [&](const ProgressCallback& callback, CancelToken& cancel) {
    SimulationOptions options;
    if (seed) {
      // The range check limited `seed` to 0..2**32-1, so the cast keeps its value.
      options.seed = static_cast<std::uint32_t>(*seed);
    } else {
      options.seed = call.seed;  // else the clock, as the program does
    }
    options.engine = engine;
    options.progress = callback;
    options.cancel = &cancel;
    if (shards) {
      const ShardingOptions sharding{static_cast<std::int32_t>(*shards),
                                     static_cast<std::int32_t>(threads.value_or(0))};
      return SimulateSharded(call.arrays, call.parameters, sharding, options);
    }
    // Without `shards` the run is one unsharded simulation.
    return Simulate(call.arrays, call.parameters, options);
  });
}

// `period_reached` is shown only when true, e.g. "Outcome(seed=7, scenarios_run=100,
// cancelled=False)".
std::string OutcomeRepr(const SimulationOutcome& o) {
  std::string text = "Outcome(seed=" + std::to_string(o.seed) + ", scenarios_run=" + std::to_string(o.scenariosRun) +
                     ", cancelled=" + (o.cancelled ? "True" : "False");
  if (o.periodReached) text += ", period_reached=True";
  return text + ")";
}

constexpr const char* kOutcomeDoc = R"doc(What a simulation did: the seed it used, the scenarios it completed,
and whether it stopped early (cancelled, or at the generator's period).)doc";

constexpr const char* kSimulateDoc = R"doc(Runs one simulation on the caller's numpy arrays, in place.

``case`` maps the 25 array names (``factor``, ``issuerPercentile``, ...,
``tailRestPnl``) to numpy arrays and the seven scalar names
(``scenarioCount``, ``tailSize``, ``spreadVolatility``,
``market1Volatility``, ``market2Volatility``, ``recoveryMeanA``,
``recoveryMeanB``) to numbers; it may also hold ``seed``. Every key is
required and no other key is accepted.

Arrays are float64, or int16 for ``issuerRating``, ``issuerNewRating``,
``assetIssuer``, ``assetTenorLow``, ``assetTenorHigh``, ``assetKind`` and
``tailRating``. The library addresses each by flat position, first index
fastest, and reads and writes its memory directly: a 1-D array must be
contiguous, a 2-D one contiguous in Fortran order (``order='F'``), and an
array the run writes (the outputs and the tail arrays) must be writable and
share no memory with another array of the case. 2-D arrays are read as
``factor`` N x N, ``migrationThreshold`` 7 x 7, ``spreadTable`` 33 x R,
``tailAssetPnl`` and ``tailRestPnl`` M x K, ``tailRating`` N x K. N is the
first extent of ``factor`` (the square root of a 1-D one's length), M the
first extent of ``assetFace``. ``tailSize`` is a 16-bit count
(-32768..32767; below 1 no tail is kept).

``seed``: the generator's seed (0 .. 2**32-1); None takes the case's
``seed`` or, without one, the clock. ``engine``: "fast" or "reference"
(identical results). ``shards``: run as that many shards with separate
random streams, merged exactly; the result depends on the shard count,
never on ``threads`` (default: every core). ``progress``: True for a
progress bar (tqdm when installed), or a callable receiving
``(done, total)`` at each check (every 100 scenarios) that may return True
to cancel the run.

The GIL is released while the run works; its arrays are held until it
returns (numpy refuses to resize them), and a call on another thread whose
arrays share memory with them, where either call writes it, is refused.
Ctrl-C (or an exception from the
``progress`` callable) cancels the run at its next check; once it has
stopped, with the arrays holding the completed scenarios, the
KeyboardInterrupt (or the callable's exception) is raised, carrying the
run's Outcome as its ``outcome`` attribute.

Raises creditsim.Error (a ValueError), with every problem in ``problems``,
for a missing or unknown key, a wrong element type, layout or shape, a
read-only or shared output, memory in use by another call, a short array or
an out-of-range value; nothing is written then. Returns the run's Outcome.)doc";

}  // namespace

void BindSimulation(py::module_& module) {
  // Outcome is registered before `simulate` so that pybind11 can convert its return value; every
  // field is read-only from Python.
  py::class_<SimulationOutcome>(module, "Outcome", kOutcomeDoc)
      .def_readonly("seed", &SimulationOutcome::seed, "the seed the run used")
      .def_readonly("scenarios_run", &SimulationOutcome::scenariosRun, "scenarios completed")
      .def_readonly("cancelled", &SimulationOutcome::cancelled, "stopped early by a cancellation")
      .def_readonly("period_reached", &SimulationOutcome::periodReached,
                    "stopped before a scenario that could have drawn past the generator's period of 2**31 values")
      .def("__repr__", &OutcomeRepr);
  DefineCorrel(module);
  // `py::kw_only()` makes every argument after `case` keyword-only, so `simulate(case, 42)` is
  // rejected and the seed must be passed as `seed=42`.
  module.def("simulate", &SimulateCase, py::arg("case"), py::kw_only(), py::arg("seed") = py::none(),
             py::arg("engine") = "fast", py::arg("shards") = py::none(), py::arg("threads") = py::none(),
             py::arg("progress") = py::none(), kSimulateDoc);
}

}  // namespace creditsim::python
