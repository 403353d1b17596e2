// The analysis library's parts of the extension: portfolios (loaded from a
// directory or read from texts held in memory) and portfolio runs. The
// package's pure-Python layer (creditsim/_portfolio.py, _run_result.py)
// builds its DataFrames and results on these.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>

#include "creditsim/portfolio.hpp"
#include "creditsim/risk.hpp"

namespace creditsim::python {

// A run and the portfolio it ran, kept alive together: the arrays handed
// to Python are views of the run's vectors.
struct PortfolioRunHolder {
  std::shared_ptr<const analysis::Portfolio> portfolio;
  analysis::PortfolioRun run;
};

void BindPortfolio(pybind11::module_& module);
void BindPortfolioRun(pybind11::module_& module);

}  // namespace creditsim::python
