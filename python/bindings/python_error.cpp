#include "python_error.hpp"

#include <exception>

#include <pybind11/stl.h>

#include "creditsim/portfolio.hpp"

namespace creditsim::python {
namespace py = pybind11;

namespace {

void Raise(py::handle errorType, const std::string& message, const std::vector<std::string>& problems) {
  py::object error = errorType(message);
  // Built by hand: this file does not see pybind11's STL casters, and a
  // cast of the vector here would not find them.
  py::list list;
  for (const std::string& problem : problems) list.append(problem);
  error.attr("problems") = list;
  PyErr_SetObject(errorType.ptr(), error.ptr());
}

}  // namespace

Error ListedError(const std::vector<std::string>& problems) {
  if (problems.size() == 1) return Error(problems.front(), problems);
  std::string message = std::to_string(problems.size()) + " problems: ";
  for (std::size_t i = 0; i < problems.size(); ++i) message += (i > 0 ? "; " : "") + problems[i];
  return Error(message, problems);
}

void RegisterErrors(py::module_& module) {
  // A subclass of ValueError: bad input is a wrong value for the caller.
  static py::handle errorType = py::exception<Error>(module, "Error", PyExc_ValueError).release();
  py::register_exception_translator([](std::exception_ptr pointer) {
    try {
      if (pointer) std::rethrow_exception(pointer);
    } catch (const Error& e) {
      Raise(errorType, e.what(), e.problems());
    } catch (const analysis::AnalysisError& e) {
      if (e.kind() != analysis::AnalysisError::Kind::kBadInput) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
        return;
      }
      Raise(errorType, e.what(), e.problems());
    } catch (const creditsim::Error& e) {
      // The library refused the call: an argument out of its domain. Its
      // message names the array or parameter.
      Raise(errorType, e.what(), {e.what()});
    }
  });
}

}  // namespace creditsim::python
