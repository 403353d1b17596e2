// creditsim.correl and creditsim.simulate: the library's two calls over the
// caller's numpy arrays.
#include "python_error.hpp"

namespace creditsim::python {

void BindSimulation(pybind11::module_& /*module*/) {}

}  // namespace creditsim::python
