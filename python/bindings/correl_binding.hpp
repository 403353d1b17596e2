// creditsim.correl, the correlation factor over numpy arrays.
#pragma once

#include <pybind11/pybind11.h>

namespace creditsim::python {

void DefineCorrel(pybind11::module_& module);

}  // namespace creditsim::python
