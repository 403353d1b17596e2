/*
 * Converts Python text arguments into the UTF-8 strings the library takes. Utf8Text passes bytes
 * through unchanged, refuses anything but str or bytes with a TypeError, and checks a str with
 * Utf8Problem first. Utf8Problem finds the first lone surrogate and describes it with a shortened
 * repr of the text and its character position, so the refusal can say where the bad text was
 * given.
 */
#include "text_arguments.hpp"

#include "python_error.hpp"

namespace creditsim::python {
namespace py = pybind11;

namespace {

// Long enough to recognise a name or a path, short enough for a message.
constexpr Py_ssize_t kShownCharacters = 60;

// This covers the whole UTF-16 surrogate range: high and low surrogates alike have no UTF-8 form
// when they appear as single characters in a str.
bool IsSurrogate(Py_UCS4 c) { return c >= 0xD800 && c <= 0xDFFF; }

}  // namespace

std::optional<std::string> Utf8Problem(const py::str& text) {
  const Py_ssize_t length = PyUnicode_GetLength(text.ptr());
  Py_ssize_t at = 0;
  while (at < length && !IsSurrogate(PyUnicode_ReadChar(text.ptr(), at))) ++at;
  if (at == length) return std::nullopt;
  // repr() writes a surrogate as its escape (\ud800), so the message is text.
  const py::object shown = text[py::slice(0, kShownCharacters, 1)];
  return std::string(py::repr(shown)) + (length > kShownCharacters ? "..." : "") + " holds a lone surrogate (" +
         std::string(py::repr(text[py::int_(at)])) + ") at character " + std::to_string(at) +
         ", which has no UTF-8 form";
}

std::string Utf8Text(py::handle text, const std::string& where) {
  // Bytes are copied without any UTF-8 check.
  if (PyBytes_Check(text.ptr())) return std::string(py::reinterpret_borrow<py::bytes>(text));
  if (!PyUnicode_Check(text.ptr())) {
    throw py::type_error(where + ": expected text, got " +
                         std::string(py::str(py::type::handle_of(text).attr("__name__"))));
  }
  if (const auto problem = Utf8Problem(py::reinterpret_borrow<py::str>(text))) {
    const std::string message = where + ": " + *problem;
    throw Error(message, {message});
  }
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
  // A null pointer means Python has already set an exception, which is rethrown as is.
  if (utf8 == nullptr) throw py::error_already_set();
  return std::string(utf8, static_cast<std::size_t>(size));
}

}  // namespace creditsim::python
