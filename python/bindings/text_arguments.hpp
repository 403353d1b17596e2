// Python text handed to the library, which takes UTF-8. A str may hold a
// lone surrogate ('\ud800', or what errors="surrogateescape" makes of a
// byte that is not UTF-8), which has no UTF-8 form. pybind11's own
// conversion of such an argument fails the whole call with a TypeError that
// repeats every argument (all the tables of a portfolio), so text arguments
// are converted here instead, and bad text is refused naming where it was
// given and where in the text the surrogate is.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <string>

namespace creditsim::python {

// Why `text` has no UTF-8 form: "'ab\ud800' holds a lone surrogate
// ('\ud800') at character 2, ...", the text shortened; nothing when it has.
std::optional<std::string> Utf8Problem(const pybind11::str& text);

// `text` (a str, or bytes taken as they are) as UTF-8; Error naming `where`
// for a str holding a lone surrogate, TypeError for anything else.
std::string Utf8Text(pybind11::handle text, const std::string& where);

}  // namespace creditsim::python
