// The extension module creditsim._creditsim. The package's __init__.py
// re-exports what users call; the parts are bound in their own files.
#include <pybind11/pybind11.h>

#include "creditsim/creditsim.hpp"
#include "python_error.hpp"

PYBIND11_MODULE(_creditsim, module) {
  module.doc() = "creditsim's C++ library: simulation calls and the analysis library";
  module.attr("__version__") = creditsim_version();
  creditsim::python::RegisterErrors(module);
  creditsim::python::BindSimulation(module);
  creditsim::python::BindAnalysis(module);
}
