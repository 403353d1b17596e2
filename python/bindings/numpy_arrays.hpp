// The caller's numpy arrays as the library's spans: checked for element
// type, layout, alignment and writability, and addressed in place. The
// library addresses every array by one flat position, first index fastest,
// so a 1-D array must be contiguous and a 2-D one contiguous in Fortran
// order; nothing is ever copied.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace creditsim::python {

enum class Element { kDouble, kInt16 };

// Why `value` cannot be passed as the library's array `name`: not a numpy
// array, another element type, more than two dimensions, not contiguous in
// the flat order, misaligned, or read-only although the call writes it.
// Nothing when it can.
std::optional<std::string> ArrayProblem(pybind11::handle value, const std::string& name, Element element, bool written);

// The extent of the first dimension: the count the library takes from an
// array that defines one (N from `factor`, M from `assetFace`).
std::int64_t FirstExtent(const pybind11::array& array);

// The array's elements in flat order (after ArrayProblem found nothing).
template <class T>
std::span<T> Elements(const pybind11::array& array) {
  return {static_cast<T*>(const_cast<void*>(array.data())), static_cast<std::size_t>(array.size())};
}

// Whether the memory of the two arrays overlaps.
bool Overlap(const pybind11::array& a, const pybind11::array& b);

// "(3, 4)", as numpy writes a shape.
std::string ShapeText(const pybind11::array& array);

}  // namespace creditsim::python
