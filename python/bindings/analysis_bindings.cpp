// Portfolios and portfolio runs: the analysis library behind `creditsim run`.
#include "python_error.hpp"

namespace creditsim::python {

void BindAnalysis(pybind11::module_& /*module*/) {}

}  // namespace creditsim::python
