// creditsim.correl: the library's Correl over numpy arrays, refusing what
// is not a correlation matrix (as the program's `correl` does) unless asked
// for the library's plain result.
#include "correl_binding.hpp"

#include <cmath>
#include <cstdint>
#include <vector>

#include "arrays_in_use.hpp"
#include "creditsim/creditsim.hpp"
#include "numpy_arrays.hpp"
#include "portfolio/correlation_matrix_check.hpp"
#include "python_error.hpp"

namespace creditsim::python {
namespace py = pybind11;

namespace {

using Api = py::detail::npy_api;

constexpr std::int64_t kLargestOrder = 46340;  // n * n must stay within 32-bit positions

void Require(const std::optional<std::string>& problem) {
  if (problem) throw Error(*problem, {*problem});
}

[[noreturn]] void Refuse(const std::string& problem) { throw Error(problem, {problem}); }

bool IsCOrderMatrix(const py::array& array) {
  return array.ndim() == 2 && (array.flags() & Api::NPY_ARRAY_C_CONTIGUOUS_) &&
         !(array.flags() & Api::NPY_ARRAY_F_CONTIGUOUS_);
}

// The matrix with correlation[r, c] at position r * n + c, the layout the
// correlation check reads and names in its messages (row r, column c); a
// 1-D array as it is.
std::vector<double> RowMajor(const py::array& correlation, std::int64_t n, bool cOrder) {
  const std::span<const double> flat = Elements<const double>(correlation);
  if (correlation.ndim() == 1 || cOrder) return {flat.begin(), flat.begin() + n * n};
  std::vector<double> matrix(static_cast<std::size_t>(n * n));
  for (std::int64_t r = 0; r < n; ++r) {
    for (std::int64_t c = 0; c < n; ++c) matrix[r * n + c] = flat[r + c * n];
  }
  return matrix;
}

py::array Correl(const py::object& correlationArgument, const py::object& out, bool allowInvalid) {
  // A C-order matrix is checked as its transpose, which is the same memory
  // in Fortran order.
  const bool cOrder = py::isinstance<py::array>(correlationArgument) &&
                      IsCOrderMatrix(py::reinterpret_borrow<py::array>(correlationArgument));
  Require(ArrayProblem(cOrder ? correlationArgument.attr("T") : correlationArgument, "correlation", Element::kDouble,
                       false));
  const auto correlation = py::reinterpret_borrow<py::array>(correlationArgument);
  std::int64_t n = 0;
  if (correlation.ndim() == 2) {
    n = correlation.shape(0);
    if (correlation.shape(1) != n) Refuse("correlation: expected a square matrix, got shape " + ShapeText(correlation));
  } else {
    n = static_cast<std::int64_t>(std::sqrt(static_cast<double>(correlation.size())));
    while (n * n > correlation.size()) --n;
    while ((n + 1) * (n + 1) <= correlation.size()) ++n;
    if (n * n != correlation.size()) {
      Refuse("correlation: holds " + std::to_string(correlation.size()) +
             " elements, which is not the square of an issuer count");
    }
  }
  if (n > kLargestOrder) {
    Refuse("correlation: " + std::to_string(n) + " issuers give " + std::to_string(n * n) +
           " elements, more than 32-bit positions address");
  }

  py::array factor;
  if (out.is_none()) {
    if (correlation.ndim() == 2) {
      factor = py::array_t<double, py::array::f_style>({n, n});
    } else {
      factor = py::array_t<double>(n * n);
    }
  } else {
    Require(ArrayProblem(out, "out", Element::kDouble, true));
    factor = py::reinterpret_borrow<py::array>(out);
    if (factor.ndim() == 2 && factor.shape(0) != n) {
      Refuse("out: a 2-D factor is n x n with n = " + std::to_string(n) + ", got shape " + ShapeText(factor));
    }
    if (factor.size() < n * n) {
      Refuse("out: holds " + std::to_string(factor.size()) + " elements, needs " + std::to_string(n * n) + " for " +
             std::to_string(n) + " issuers");
    }
    // Correl reads each position before it writes it, so the factor may
    // replace the matrix in place, but only element for element.
    if (Overlap(factor, correlation) && (cOrder || factor.data() != correlation.data())) {
      Refuse(cOrder ? "out: shares memory with a C-order correlation, but the factor is written first index fastest "
                      "(factor in place an array made with order='F')"
                    : "out: overlaps correlation without starting at its first element");
    }
  }

  if (!allowInvalid) {
    if (const auto problem = analysis::CorrelationMatrixProblem(RowMajor(correlation, n, cOrder), n)) {
      const std::string message = "correlation: " + *problem + " (allow_invalid=True factors it anyway)";
      throw Error(message, {message});
    }
  }

  // Held from here on: a C-order matrix is laid out in the factor before
  // the factorisation runs without the GIL.
  const ArraysInUse inUse("correl", {{"correlation", correlation, false}, {"out", factor, true}});
  const std::span<double> output = Elements<double>(factor);
  std::span<const double> input = Elements<const double>(correlation);
  if (cOrder) {
    // The library reads the matrix first index fastest; a C-order matrix is
    // laid out that way in the output first, and factored there.
    for (std::int64_t b = 0; b < n; ++b) {
      for (std::int64_t a = 0; a < n; ++a) output[a + b * n] = input[a * n + b];
    }
    input = output;
  }
  {
    py::gil_scoped_release release;
    creditsim::Correl(static_cast<std::int32_t>(n), input, output);
  }
  return factor;
}

constexpr const char* kCorrelDoc = R"doc(The triangular factor of an n x n correlation matrix, which ``simulate``
takes as the case's ``factor``.

``correlation`` is a float64 array: an n x n matrix in either memory order,
or n*n elements in a 1-D array. Only its lower triangle
``correlation[i, j]`` with i >= j is read (of a 1-D array, the positions
``j*n + i`` with i >= j), so for a symmetric matrix the memory order does
not matter.

The factor is written first index fastest (Fortran order), the layout
``simulate`` reads: ``factor[a, b]`` with a >= b holds the factor and every
other element is 0, so it is lower triangular as numpy indexes it. Without
``out`` a new array is returned, n x n in Fortran order for a 2-D input and
n*n elements for a 1-D one. ``out`` receives the factor instead: a writable
float64 array, 1-D with at least n*n elements or 2-D with first extent n in
Fortran order; it may be ``correlation`` itself (then the factor replaces
the matrix), except a C-order matrix, which cannot hold the factor in its
own layout.

Raises creditsim.Error when the matrix is not a correlation matrix the
factorisation can use, naming the first row that fails: a non-finite
entry, a diagonal entry other than 1, mirrored entries that differ by more
than 1e-9, or no positive pivot (not positive definite). With
``allow_invalid=True`` such a matrix is factored anyway, exactly as the
library does: its factor may hold NaN, and an issuer a NaN reaches defaults
in every scenario. Nothing is written when the call is refused, nor when
``out`` or ``correlation`` shares memory with an array a simulate call in
progress on another thread writes (or ``out`` with one it reads).
)doc";

}  // namespace

void DefineCorrel(py::module_& module) {
  module.def("correl", &Correl, py::arg("correlation"), py::kw_only(), py::arg("out") = py::none(),
             py::arg("allow_invalid") = false, kCorrelDoc);
}

}  // namespace creditsim::python
