// Portfolios and portfolio runs: the analysis library behind `creditsim run`.
#include "analysis_bindings.hpp"

#include "python_error.hpp"

namespace creditsim::python {

void BindAnalysis(pybind11::module_& module) {
  BindPortfolio(module);
  BindPortfolioRun(module);
}

}  // namespace creditsim::python
