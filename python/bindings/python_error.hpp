// The one exception the extension raises for bad input: Python sees it as
// creditsim.Error, a ValueError, with `problems` listing each problem
// (`file:line: what` for portfolio input, the array's name for arrays).
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>

namespace creditsim::python {

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message, std::vector<std::string> problems = {})
      : std::runtime_error(message), problems_(std::move(problems)) {}
  const std::vector<std::string>& problems() const { return problems_; }

 private:
  std::vector<std::string> problems_;
};

// Every problem of a call in one Error: one problem is the message; several
// are counted and listed.
Error ListedError(const std::vector<std::string>& problems);

// Creates creditsim.Error in `module` and translates Error and the analysis
// library's bad-input errors into it.
void RegisterErrors(pybind11::module_& module);

// Each part of the extension adds its functions and classes.
void BindSimulation(pybind11::module_& module);
void BindAnalysis(pybind11::module_& module);

}  // namespace creditsim::python
