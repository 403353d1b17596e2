/*
 * Checks that a Python value is a numpy array the library can address in place, and gives the
 * helpers the bindings use once it is: the first extent, an overlap test and a shape text.
 * ArrayProblem tests in a fixed order (type, element, dimensions, layout, alignment, writability)
 * and returns only the first failure, prefixed with the array's name. Elements must only be called
 * on an array that passed it.
 */
#include "numpy_arrays.hpp"

namespace creditsim::python {
namespace py = pybind11;

namespace {

using Api = py::detail::npy_api;

const char* ElementName(Element element) { return element == Element::kDouble ? "float64" : "int16"; }

bool HasElement(const py::array& array, Element element) {
  const py::dtype type = array.dtype();
  // The byte order is checked too, so a byte-swapped array of the right kind is refused, since the
  // library reads the raw elements.
  const int wanted = element == Element::kDouble ? Api::NPY_DOUBLE_ : Api::NPY_INT16_;
  return type.num() == wanted && type.attr("isnative").cast<bool>();
}

std::string TypeName(py::handle value) { return py::str(py::type::handle_of(value).attr("__name__")); }

}  // namespace

std::optional<std::string> ArrayProblem(py::handle value, const std::string& name, Element element, bool written) {
  const std::string wanted = std::string("a numpy array of ") + ElementName(element);
  if (!py::isinstance<py::array>(value)) return name + ": expected " + wanted + ", got " + TypeName(value);
  const auto array = py::reinterpret_borrow<py::array>(value);
  if (!HasElement(array, element)) {
    return name + ": expected " + wanted + ", got " + std::string(py::str(array.dtype())) + " elements";
  }
  if (array.ndim() < 1 || array.ndim() > 2) {
    return name + ": expected 1 or 2 dimensions, got " + std::to_string(array.ndim());
  }
  // For a 1-D array C and Fortran contiguity are the same thing, so either flag tells that the
  // elements are adjacent.
  if (array.ndim() == 1 && !(array.flags() & Api::NPY_ARRAY_C_CONTIGUOUS_)) {
    return name +
           ": not contiguous (a strided view); the library reads and writes the elements in place, so they "
           "must be adjacent in memory";
  }
  // Fortran order makes the flat position i + j*rows; for shape (3, 4), element (1, 2) is at 1 +
  // 2*3 = 7.
  if (array.ndim() == 2 && !(array.flags() & Api::NPY_ARRAY_F_CONTIGUOUS_)) {
    return name + ": a 2-D array must be contiguous in Fortran order (first index fastest, order='F'), got shape " +
           ShapeText(array) + (array.flags() & Api::NPY_ARRAY_C_CONTIGUOUS_ ? " in C order" : " not contiguous");
  }
  if (!(array.flags() & Api::NPY_ARRAY_ALIGNED_)) return name + ": elements not aligned in memory";
  if (written && !array.writeable()) return name + ": read-only, but the call writes it";
  return std::nullopt;
}

// A 0-D array counts as an extent of 1.
std::int64_t FirstExtent(const py::array& array) { return array.ndim() == 0 ? 1 : array.shape(0); }

bool Overlap(const py::array& a, const py::array& b) {
  // An array with no bytes shares none, whatever its data pointer.
  if (a.nbytes() == 0 || b.nbytes() == 0) return false;
  const auto* aBegin = static_cast<const char*>(a.data());
  const auto* bBegin = static_cast<const char*>(b.data());
  // The byte ranges are half-open and meet when each starts before the other ends: a over 0..16
  // and b over 8..24 give 0 < 24 and 8 < 16, so they overlap.
  return aBegin < bBegin + b.nbytes() && bBegin < aBegin + a.nbytes();
}

std::string ShapeText(const py::array& array) {
  std::string text = "(";
  for (py::ssize_t d = 0; d < array.ndim(); ++d) {
    if (d > 0) text += ", ";
    text += std::to_string(array.shape(d));
  }
  // A 1-D shape keeps numpy's trailing comma: "(5,)".
  return text + (array.ndim() == 1 ? ",)" : ")");
}

}  // namespace creditsim::python
