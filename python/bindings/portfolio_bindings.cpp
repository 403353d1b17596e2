// creditsim._load_portfolio and _parse_portfolio, and the _Portfolio they
// give: the library's portfolio, with its inputs as columns from which the
// package builds DataFrames in the layout of the portfolio's files.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <numeric>

#include "analysis_bindings.hpp"
#include "portfolio/field_values.hpp"
#include "risk/json_numbers.hpp"
#include "text_arguments.hpp"

namespace creditsim::python {
namespace py = pybind11;
using analysis::Portfolio;

namespace {

constexpr int kGrades = 7;
constexpr int kSpreadClasses = 4;
constexpr int kSpreadRowWidth = 33;  // kind columns of a tenor row of the spread table

// The values are copied into a new numpy array, so the result does not refer to the vector, which
// is often a local.
template <typename T>
py::array_t<T> CopyOf(const std::vector<T>& values) {
  return py::array_t<T>(static_cast<py::ssize_t>(values.size()), values.data());
}

// Row a is portfolio.assets[a], so every column lines up with the others; `field` may return
// anything pybind11 can cast.
template <typename Field>
py::list TextColumn(const Portfolio& portfolio, Field field) {
  py::list column;
  for (const analysis::Asset& asset : portfolio.assets) column.append(field(asset));
  return column;
}

// The values are gathered with type T and copied once, so the column gets T's numpy dtype rather
// than being a list of Python numbers.
template <typename T, typename Field>
py::array_t<T> NumberColumn(const Portfolio& portfolio, Field field) {
  std::vector<T> column;
  column.reserve(portfolio.assets.size());
  for (const analysis::Asset& asset : portfolio.assets) column.push_back(field(asset));
  return CopyOf(column);
}

// Three parallel lists in issuer order, with the rating given by its name.
py::dict Issuers(const Portfolio& portfolio) {
  py::list id, rating, sector;
  for (const analysis::Issuer& issuer : portfolio.issuers) {
    id.append(issuer.id);
    rating.append(analysis::RatingName(issuer.rating));
    sector.append(issuer.sector);
  }
  py::dict columns;
  columns["id"] = id;
  columns["rating"] = rating;
  columns["sector"] = sector;
  return columns;
}

// The columns of the assets file. A position placed on the grid by its
// maturity keeps it; the tenor rows and weight are given for every credit
// position (a reader uses the maturity when there is one).
py::dict Positions(const Portfolio& portfolio) {
  using analysis::Asset;
  py::dict columns;
  columns["id"] = TextColumn(portfolio, [](const Asset& a) { return a.id; });
  columns["issuer"] = TextColumn(portfolio, [](const Asset& a) { return a.issuerId; });
  columns["kind"] = NumberColumn<std::int16_t>(portfolio, [](const Asset& a) { return a.kind; });
  columns["face"] = NumberColumn<double>(portfolio, [](const Asset& a) { return a.face; });
  columns["value"] = NumberColumn<double>(portfolio, [](const Asset& a) { return a.value; });
  columns["spread"] = NumberColumn<double>(portfolio, [](const Asset& a) { return a.spread; });
  columns["duration"] = NumberColumn<double>(portfolio, [](const Asset& a) { return a.duration; });
  // A position with no maturity gets NaN, which pandas reads as missing.
  columns["maturity"] = NumberColumn<double>(
      portfolio, [](const Asset& a) { return a.maturity.value_or(std::numeric_limits<double>::quiet_NaN()); });
  columns["tenor_low"] = NumberColumn<std::int16_t>(portfolio, [](const Asset& a) { return a.tenorLow; });
  columns["tenor_high"] = NumberColumn<std::int16_t>(portfolio, [](const Asset& a) { return a.tenorHigh; });
  columns["tenor_weight"] = NumberColumn<double>(portfolio, [](const Asset& a) { return a.tenorWeight; });
  return columns;
}

// One row per spread class and grade (the file's order), one column per
// tenor; the tenor labels read back to the same years ("0.5y", "30y").
py::dict Spreads(const Portfolio& portfolio) {
  const std::size_t tenors = portfolio.tenors.size();
  py::list classes, grades, labels;
  // There are kSpreadClasses * kGrades = 28 rows and one column per tenor.
  py::array_t<double> values({static_cast<py::ssize_t>(kSpreadClasses * kGrades), static_cast<py::ssize_t>(tenors)});
  auto cell = values.mutable_unchecked<2>();
  for (int c = 0; c < kSpreadClasses; ++c) {
    for (int grade = 1; grade <= kGrades; ++grade) {
      // Grades run from 1, so class 1, grade 3 gives row 1*7 + 3 - 1 = 9.
      const int row = c * kGrades + grade - 1;
      classes.append(analysis::SpreadClassName(c));
      grades.append(analysis::RatingName(grade));
      for (std::size_t t = 0; t < tenors; ++t) {
        // The flat table holds kSpreadRowWidth entries per tenor, with a block of 8 per class
        // indexed by grade 1..7. Tenor 2, class 1, grade 3 reads 2*33 + 8 + 3 = 77.
        cell(row, static_cast<py::ssize_t>(t)) = portfolio.spreadTable[t * kSpreadRowWidth + c * 8 + grade];
      }
    }
  }
  // Each label is the tenor's year value followed by "y".
  for (double tenor : portfolio.tenors) labels.append(analysis::FormatDouble(tenor) + "y");
  py::dict columns;
  columns["class"] = classes;
  columns["grade"] = grades;
  columns["tenors"] = labels;
  columns["values"] = values;
  return columns;
}

// T(r, k) with rows r = AAA ... CCC and columns k = AAA ... CCC.
py::array_t<double> Thresholds(const Portfolio& portfolio) {
  // The portfolio stores T with r fastest (index k*7 + r), and it is written here into a C-order
  // array; r = 1, k = 2 reads entry 15.
  py::array_t<double> thresholds({kGrades, kGrades});
  auto cell = thresholds.mutable_unchecked<2>();
  for (int r = 0; r < kGrades; ++r) {
    for (int k = 0; k < kGrades; ++k) cell(r, k) = portfolio.thresholds[static_cast<std::size_t>(k * kGrades + r)];
  }
  return thresholds;
}

py::object Transition(const Portfolio& portfolio) {
  // With no transition table the column is None, and Settings then leaves out its migration
  // section.
  if (portfolio.transition.empty()) return py::none();
  const auto rows = static_cast<py::ssize_t>(portfolio.transition.size());
  // One row per transition row of the portfolio, kTransitionColumns wide.
  py::array_t<double> transition({rows, static_cast<py::ssize_t>(analysis::kTransitionColumns)});
  auto cell = transition.mutable_unchecked<2>();
  for (py::ssize_t r = 0; r < rows; ++r) {
    for (int k = 0; k < analysis::kTransitionColumns; ++k)
      cell(r, k) = portfolio.transition[static_cast<std::size_t>(r)][k];
  }
  return transition;
}

py::object SectorPairs(const Portfolio& portfolio) {
  // Without a sector model there are no pairs, and Settings leaves out the correlation section.
  if (!portfolio.sectorModel) return py::none();
  py::list a, b, correlation;
  for (const analysis::SectorPairCorrelation& pair : portfolio.sectorModel->pairs) {
    a.append(pair.sectorA);
    b.append(pair.sectorB);
    correlation.append(pair.correlation);
  }
  py::dict columns;
  columns["sector_a"] = a;
  columns["sector_b"] = b;
  columns["correlation"] = correlation;
  return columns;
}

// The settings as a settings file would give them for these tables: the
// transition rows are in probabilities, and the correlation is the sector
// model when the portfolio was built from one.
py::dict Settings(const Portfolio& portfolio) {
  const analysis::RunSettings& run = portfolio.settings;
  py::dict simulation, volatility, recovery, settings;
  simulation["scenarios"] = run.scenarios;
  if (run.tail) simulation["tail"] = *run.tail;
  if (run.seed) simulation["seed"] = *run.seed;
  // The default is left out, as a settings file would leave it out.
  if (run.model.generator != analysis::ModelSettings{}.generator) {
    simulation["generator"] = analysis::GeneratorName(run.model.generator);
  }
  if (run.importanceSampling) simulation["importance_sampling"] = true;
  volatility["spread"] = run.spreadVolatility;
  volatility["market1"] = run.market1Volatility;
  volatility["market2"] = run.market2Volatility;
  // Copula and degrees of freedom are written only for Student t; otherwise both are left out.
  if (run.model.copula == analysis::Copula::kStudentT) {
    simulation["copula"] = analysis::CopulaName(run.model.copula);
    simulation["dof"] = run.model.degreesOfFreedom;
  }
  // With beta recoveries each seniority that has moments gives "<name>_mean" and "<name>_sd", and
  // seniorities without them are skipped; otherwise the two recovery means are written.
  if (run.model.BetaRecoveries()) {
    for (int seniority = 0; seniority < analysis::kSeniorities; ++seniority) {
      const auto& moments = run.model.betaRecovery[seniority];
      if (!moments) continue;
      const std::string name = analysis::SeniorityName(seniority);
      recovery[py::str(name + "_mean")] = moments->mean;
      recovery[py::str(name + "_sd")] = moments->sd;
    }
  } else {
    recovery["mean_a"] = run.recoveryMeanA;
    recovery["mean_b"] = run.recoveryMeanB;
  }
  // The portfolio section is written only when a currency is known.
  if (!portfolio.currency.empty()) {
    py::dict description;
    description["currency"] = portfolio.currency;
    settings["portfolio"] = description;
  }
  settings["simulation"] = simulation;
  settings["volatility"] = volatility;
  settings["recovery"] = recovery;
  if (!portfolio.transition.empty()) {
    py::dict migration;
    // The unit is stated because the rows are held as probabilities.
    migration["unit"] = "probability";
    migration["row_tolerance"] = portfolio.transitionRowTolerance;
    settings["migration"] = migration;
  }
  if (portfolio.sectorModel) {
    py::dict correlation;
    correlation["within_sector"] = portfolio.sectorModel->withinSector;
    correlation["between_sectors"] = portfolio.sectorModel->betweenSectors;
    settings["correlation"] = correlation;
  }
  return settings;
}

py::dict Columns(const Portfolio& portfolio) {
  // The correlation is copied in flat order into an n-by-n array, so it must hold issuers squared
  // values.
  const auto n = static_cast<py::ssize_t>(portfolio.issuers.size());
  py::array_t<double> correlation({n, n});
  std::copy(portfolio.correlation.begin(), portfolio.correlation.end(), correlation.mutable_data());
  py::dict columns;
  columns["issuers"] = Issuers(portfolio);
  columns["positions"] = Positions(portfolio);
  columns["correlation"] = correlation;
  columns["thresholds"] = Thresholds(portfolio);
  columns["transition"] = Transition(portfolio);
  columns["spreads"] = Spreads(portfolio);
  columns["sector_pairs"] = SectorPairs(portfolio);
  columns["settings"] = Settings(portfolio);
  return columns;
}

}  // namespace

void BindPortfolio(py::module_& module) {
  py::class_<Portfolio, std::shared_ptr<Portfolio>>(module, "_Portfolio",
                                                    "A portfolio as the analysis library holds it.")
      .def_property_readonly("directory", [](const Portfolio& p) { return p.directory; })
      .def_property_readonly("digest", [](const Portfolio& p) { return p.digest; })
      .def_property_readonly("issuer_count", [](const Portfolio& p) { return p.issuers.size(); })
      .def_property_readonly("position_count", [](const Portfolio& p) { return p.assets.size(); })
      .def_property_readonly("value",
                             [](const Portfolio& p) {
                               // Floating-point sums depend on their order, so summing in position
                               // order gives exactly the report's figure.
                               double value = 0;  // in position order, as the report sums it
                               for (const analysis::Asset& asset : p.assets) value += asset.value;
                               return value;
                             })
      .def_property_readonly("warnings", [](const Portfolio& p) { return p.warnings; })
      .def("columns", &Columns, "The inputs as columns and arrays, for DataFrames.")
      .def(
          "check_factor", [](const Portfolio& p) { (void)analysis::BuildSimulationInputs(p, 1, 1); },
          py::call_guard<py::gil_scoped_release>(),
          "Factors the correlation matrix as a run would; raises creditsim.Error when it cannot be used.");

  // The argument is converted while the GIL is still held, because conversion reads a Python
  // object. The load then runs without the GIL, so other Python threads can run meanwhile.
  module.def(
      "_load_portfolio",
      [](const py::object& directoryArgument) {
        const std::string directory = Utf8Text(directoryArgument, "directory");
        py::gil_scoped_release release;
        // The result is a shared_ptr, the holder type of _Portfolio, so Python and later runs can
        // share one portfolio.
        return std::make_shared<Portfolio>(analysis::LoadPortfolio(directory));
      },
      py::arg("directory"), "Reads a portfolio directory; raises creditsim.Error listing every problem as file:line.");
  module.def(
      "_parse_portfolio",
      [](const py::object& settings, const py::dict& tables) {
        // Each table's text is converted under its own table name, so a conversion error names the
        // table.
        analysis::PortfolioTexts texts{Utf8Text(settings, "settings"), {}};
        for (const auto& [name, text] : tables) {
          const std::string table = Utf8Text(name, "table name");
          texts.tables.emplace(table, Utf8Text(text, table));
        }
        // The GIL is released only after every Python object has been read into `texts`.
        py::gil_scoped_release release;
        return std::make_shared<Portfolio>(analysis::ParsePortfolio(texts));
      },
      py::arg("settings"), py::arg("tables"),
      "Reads a portfolio from the texts of its settings and tables; problems name the table and its row.");
}

}  // namespace creditsim::python
