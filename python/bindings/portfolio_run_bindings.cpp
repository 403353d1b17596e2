// creditsim._run_portfolio and the _PortfolioRun it gives: one run through
// the library's RunPortfolio, the same call `creditsim run` makes, and its
// results as numpy views of the run's own vectors.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <limits>

#include "analysis_bindings.hpp"
#include "interruptible_run.hpp"
#include "python_error.hpp"
#include "risk/contributions.hpp"
#include "risk/risk_measures.hpp"
#include "risk/tail_bootstrap.hpp"
#include "risk/tail_scenario_index.hpp"
#include "risk/weighted_report.hpp"
#include "text_arguments.hpp"

namespace creditsim::python {
namespace py = pybind11;
using Holder = std::shared_ptr<PortfolioRunHolder>;

namespace {

const analysis::RiskReport& Report(const PortfolioRunHolder& holder) {
  if (!holder.run.report) throw Error("the run completed no scenario: it has no figures");
  return *holder.run.report;
}

// A read-only array over `count` x `width` values of the run (width 0: one
// dimension); the array keeps the run alive.
template <typename T>
py::array_t<T> View(const Holder& holder, const T* data, std::size_t count, std::size_t width = 0) {
  std::vector<py::ssize_t> shape = {static_cast<py::ssize_t>(count)};
  std::vector<py::ssize_t> strides = {static_cast<py::ssize_t>(sizeof(T) * (width ? width : 1))};
  if (width) {
    shape.push_back(static_cast<py::ssize_t>(width));
    strides.push_back(sizeof(T));
  }
  py::array_t<T> view(shape, strides, data, py::cast(holder));
  view.attr("flags").attr("writeable") = false;
  return view;
}

// VaR and ES at any level of whole basis points, as the report computes
// them at its three levels: ComputeLevelRisk over the sorted P&L, with the
// bootstrap seeded as the report seeds it, so that the printed levels agree
// with summary.json to the bit. An interval end the scenarios cannot bound
// is None; below the reliable tail count the ES interval is (None, None).
// An importance-sampled run's figures are the weighted estimators, again as
// the report computes them.
py::dict LevelFigures(const PortfolioRunHolder& holder, int levelBasisPoints) {
  const analysis::RiskReport& report = Report(holder);
  const analysis::SimulationResults& results = holder.run.results;
  const analysis::LevelRisk risk =
      results.scenarioLogWeight.empty()
          ? analysis::ComputeLevelRisk(report.sortedPnl, levelBasisPoints,
                                       analysis::BootstrapSeed(report.run.seed, levelBasisPoints))
          : analysis::WeightedLevel(results.scenarioPnl, results.scenarioLogWeight, levelBasisPoints, report.run.seed);
  py::dict figures;
  figures["tail_scenarios"] = risk.tailCount;
  figures["reliable"] = risk.reliable;
  figures["var"] = risk.valueAtRisk;
  figures["var_low"] = py::cast(risk.valueAtRiskInterval.low);
  figures["var_high"] = py::cast(risk.valueAtRiskInterval.high);
  figures["es"] = risk.expectedShortfall;
  figures["es_standard_error"] = risk.expectedShortfallStandardError;
  figures["es_low"] = py::cast(risk.expectedShortfallInterval.low);
  figures["es_high"] = py::cast(risk.expectedShortfallInterval.high);
  return figures;
}

// Per level: its basis points, whether the tail covers it, and per asset
// the ES contribution and marginal VaR (NaN where the CSV leaves a cell
// empty).
py::list Contributions(const PortfolioRunHolder& holder) {
  const analysis::RiskReport& report = Report(holder);
  const std::size_t assets = holder.portfolio->assets.size();
  constexpr double kEmpty = std::numeric_limits<double>::quiet_NaN();
  py::list levels;
  for (const analysis::LevelContributions& level : report.contributions) {
    std::vector<double> es(assets, kEmpty), marginal(assets, kEmpty);
    if (level.available) {
      for (std::size_t a = 0; a < assets; ++a) {
        es[a] = level.expectedShortfall[a];
        if (level.marginalVar[a]) marginal[a] = *level.marginalVar[a];
      }
    }
    py::dict entry;
    entry["level"] = level.levelBasisPoints;
    entry["available"] = level.available;
    entry["es_contribution"] = py::array_t<double>(static_cast<py::ssize_t>(assets), es.data());
    entry["marginal_var"] = py::array_t<double>(static_cast<py::ssize_t>(assets), marginal.data());
    levels.append(entry);
  }
  return levels;
}

// The filled slots of the tail store, worst first.
py::dict Tail(const Holder& holder) {
  const analysis::SimulationResults& results = holder->run.results;
  const auto filled = static_cast<std::size_t>(analysis::FilledSlots(results.tailPnl));
  const std::size_t assets = holder->portfolio->assets.size();
  const std::size_t issuers = holder->portfolio->issuers.size();
  py::dict tail;
  tail["pnl"] = View(holder, results.tailPnl.data(), filled);
  tail["spread_multiplier"] = View(holder, results.tailMultiplier.data(), filled);
  tail["asset_pnl"] = View(holder, results.tailAssetPnl.data(), filled, assets);
  tail["rating"] = View(holder, results.tailRating.data(), filled, issuers);
  // An importance-sampled run's kept scenarios with their index and
  // log-weight, as tail_scenarios.csv gives them (-1 and NaN where a slot
  // matches no scenario).
  if (!results.scenarioLogWeight.empty()) {
    const std::vector<std::int64_t> scenarios = analysis::TailScenarioIndices(results);
    std::vector<double> logWeights(filled, std::numeric_limits<double>::quiet_NaN());
    for (std::size_t k = 0; k < filled; ++k) {
      if (scenarios[k] >= 0) logWeights[k] = results.scenarioLogWeight[static_cast<std::size_t>(scenarios[k])];
    }
    tail["scenario"] = py::array_t<std::int64_t>(static_cast<py::ssize_t>(filled), scenarios.data());
    tail["log_weight"] = py::array_t<double>(static_cast<py::ssize_t>(filled), logWeights.data());
  }
  return tail;
}

std::string Write(const PortfolioRunHolder& holder, const py::object& directoryArgument) {
  (void)Report(holder);
  const std::string directory = Utf8Text(directoryArgument, "directory");
  py::gil_scoped_release release;
  const auto target = analysis::CheckOutputDirectory(directory, holder.portfolio->directory);
  analysis::WriteDirectoryAtomically(target, analysis::RunOutputFiles(*holder.portfolio, holder.run));
  return target.string();
}

// An optional text argument; None is nothing.
std::optional<std::string> OptionalText(const py::object& value, const char* name) {
  if (value.is_none()) return std::nullopt;
  return Utf8Text(value, name);
}

// run_portfolio's keyword for each option of a run request, so that the
// library's refusals say `dof=4` where the program says `--dof 4`.
std::string RunOptionKeyword(analysis::RunOption option, const std::string& value) {
  using analysis::RunOption;
  std::string keyword;
  bool text = false;  // a string argument, quoted
  switch (option) {
    case RunOption::kScenarios:
      keyword = "scenarios";
      break;
    case RunOption::kTail:
      keyword = "tail";
      break;
    case RunOption::kGenerator:
      keyword = "generator", text = true;
      break;
    case RunOption::kCopula:
      keyword = "copula", text = true;
      break;
    case RunOption::kDegreesOfFreedom:
      keyword = "dof";
      break;
    case RunOption::kImportanceSampling:
      return value == "false" ? "importance_sampling=False" : "importance_sampling=True";
  }
  if (value.empty()) return keyword;
  return keyword + "=" + (text ? "\"" + value + "\"" : value);
}

Holder Run(const std::shared_ptr<analysis::Portfolio>& portfolio, std::optional<std::int32_t> scenarios,
           std::optional<std::int32_t> tail, std::optional<std::uint32_t> seed, std::int32_t shards,
           std::int32_t threads, const py::object& engineArgument, const py::object& generatorArgument,
           const py::object& copulaArgument, std::optional<double> dof, std::optional<bool> importanceSampling,
           const py::object& progress) {
  const std::string engine = Utf8Text(engineArgument, "engine");
  const std::optional<std::string> generator = OptionalText(generatorArgument, "generator");
  const std::optional<std::string> copula = OptionalText(copulaArgument, "copula");
  if (engine != "fast" && engine != "reference")
    throw Error("engine must be \"fast\" or \"reference\", not \"" + engine + "\"");
  std::optional<analysis::Generator> chosen;
  if (generator) {
    chosen = analysis::GeneratorNamed(*generator);
    if (!chosen) throw Error("generator must be \"philox\" or \"lcg15\", not \"" + *generator + "\"");
  }
  std::optional<analysis::Copula> copulaKind;
  if (copula) {
    copulaKind = analysis::CopulaNamed(*copula);
    if (!copulaKind) throw Error("copula must be \"gaussian\" or \"t\", not \"" + *copula + "\"");
  }
  auto holder = std::make_shared<PortfolioRunHolder>();
  holder->portfolio = portfolio;
  const analysis::RunRequest request{scenarios, tail, seed, {shards, threads}, chosen, copulaKind, dof,
                                     importanceSampling};
  (void)analysis::ResolveRunRequest(portfolio->settings, request, RunOptionKeyword);
  RunInterruptibly(progress, [&](const ProgressCallback& callback, CancelToken& cancel) {
    SimulationOptions options;
    options.engine = engine == "reference" ? Engine::Reference : Engine::Fast;
    options.progress = callback;
    options.cancel = &cancel;
    holder->run = analysis::RunPortfolio(*portfolio, request, options);
    return holder->run.results.outcome;
  });
  return holder;
}

}  // namespace

void BindPortfolioRun(py::module_& module) {
  py::class_<PortfolioRunHolder, Holder>(module, "_PortfolioRun", "A completed portfolio run and its report.")
      .def_property_readonly("has_report", [](const PortfolioRunHolder& h) { return h.run.report.has_value(); })
      .def_property_readonly("seed", [](const PortfolioRunHolder& h) { return h.run.facts.seed; })
      .def_property_readonly("scenarios", [](const PortfolioRunHolder& h) { return h.run.facts.scenariosRun; })
      .def_property_readonly("scenarios_requested",
                             [](const PortfolioRunHolder& h) { return h.run.facts.scenariosRequested; })
      .def_property_readonly("tail_size", [](const PortfolioRunHolder& h) { return h.run.facts.tailSize; })
      .def_property_readonly("shards", [](const PortfolioRunHolder& h) { return h.run.facts.shards; })
      .def_property_readonly("cancelled", [](const PortfolioRunHolder& h) { return h.run.facts.cancelled; })
      .def_property_readonly("stopped_at_period",
                             [](const PortfolioRunHolder& h) { return h.run.facts.stoppedAtPeriod; })
      .def_property_readonly("seconds", [](const PortfolioRunHolder& h) { return h.run.facts.seconds; })
      .def("period_stop_message",
           [](const PortfolioRunHolder& h) {
             return analysis::PeriodStopMessage(h.run.facts.scenariosRun, h.run.facts.scenariosRequested);
           })
      .def("summary_json", [](const PortfolioRunHolder& h) { return analysis::SummaryJson(*h.portfolio, Report(h)); })
      .def("terminal_summary",
           [](const PortfolioRunHolder& h) { return analysis::TerminalSummary(*h.portfolio, Report(h), ""); })
      .def("scenario_log_weight",
           [](const Holder& h) {
             const std::vector<double>& logWeights = h->run.results.scenarioLogWeight;
             return View(h, logWeights.data(), logWeights.size());
           })
      .def("scenario_pnl",
           [](const Holder& h) {
             const std::vector<double>& pnl = h->run.results.scenarioPnl;
             return View(h, pnl.data(), pnl.size());
           })
      .def("level_figures", &LevelFigures, py::arg("level_basis_points"))
      .def("contributions", &Contributions)
      .def("tail", &Tail)
      .def("write", &Write, py::arg("directory"),
           "Writes the run's files into `directory` as `creditsim run --out` does; returns the path written.");

  module.def("_run_portfolio", &Run, py::arg("portfolio"), py::kw_only(), py::arg("scenarios") = py::none(),
             py::arg("tail") = py::none(), py::arg("seed") = py::none(), py::arg("shards") = 0, py::arg("threads") = 0,
             py::arg("engine") = "fast", py::arg("generator") = py::none(), py::arg("copula") = py::none(),
             py::arg("dof") = py::none(), py::arg("importance_sampling") = py::none(), py::arg("progress") = py::none(),
             "Runs a portfolio as `creditsim run` does (the same library call).");
}

}  // namespace creditsim::python
