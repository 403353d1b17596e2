// Everything that can be wrong with a case is collected before the call, so
// that one error lists it all and nothing is written. The arrays are walked
// through the table of simulation_arrays.hpp; only their spans are spelt
// out, because SimulationArrays has one member per array.
#include "case_arrays.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "creditsim/simulation_arrays.hpp"
#include "numpy_arrays.hpp"
#include "python_error.hpp"
#include "text_arguments.hpp"

namespace creditsim::python {
namespace py = pybind11;

namespace {

// The largest issuer count a case may define; an N from `factor` outside 1..kMaxIssuers is listed
// as a problem of `factor`.
constexpr std::int64_t kMaxIssuers = 32767;

#define CREDITSIM_SCALAR_NAME(name, type) #name,
// The scalar names as string literals, expanded from the same list that later reads them, so that
// EntriesOf knows every scalar key without spelling it out.
constexpr std::array kScalarNames = {CREDITSIM_SIMULATION_SCALARS(CREDITSIM_SCALAR_NAME)};
#undef CREDITSIM_SCALAR_NAME

using Entries = std::map<std::string, py::object>;
using Problems = std::vector<std::string>;

// The bare type name used in messages, such as "list" for a list passed where an integer is
// expected.
std::string TypeName(py::handle value) { return py::str(py::type::handle_of(value).attr("__name__")); }

// The case's entries by name; keys that name nothing are problems, since a
// misspelt key would otherwise leave its array or scalar missing.
Entries EntriesOf(py::handle mapping, Problems& problems) {
  // Anything other than a Mapping is refused at once as a TypeError rather than collected, since
  // none of its entries could be read.
  if (!py::isinstance(mapping, py::module_::import("collections.abc").attr("Mapping"))) {
    throw py::type_error("case: expected a mapping (such as a dict) of arrays and scalars by name, got " +
                         TypeName(mapping));
  }
  Entries entries;
  for (const py::handle item : mapping.attr("items")()) {
    const auto pair = py::reinterpret_borrow<py::tuple>(item);
    const py::object key = pair[0];
    // A key that is not a str is listed and skipped, so the remaining keys are still checked in
    // the same call.
    if (!py::isinstance<py::str>(key)) {
      problems.push_back("case: key " + std::string(py::repr(key)) + " is not a name");
      continue;
    }
    // A str key that Utf8Problem reports on is listed and skipped before cast<std::string> has to
    // convert it.
    if (auto problem = Utf8Problem(py::reinterpret_borrow<py::str>(key))) {
      problems.push_back("case: key " + *problem);
      continue;
    }
    // The std::map keeps names sorted, so the unknown-key problems below come in name order.
    entries.emplace(key.cast<std::string>(), py::object(pair[1]));
  }
  for (const auto& [key, value] : entries) {
    // A key is known if it is "seed", an array name from kSimulationArrays or a scalar name;
    // "correlation" is tested first and gets a hint instead of "unknown key".
    bool known = key == "seed";
    for (const ArrayDescription& array : kSimulationArrays) known = known || key == array.name;
    for (const char* scalar : kScalarNames) known = known || key == scalar;
    if (key == "correlation") {
      problems.push_back("correlation: a case takes the factor; pass case[\"factor\"] = creditsim.correl(correlation)");
    } else if (!known) {
      problems.push_back("case: unknown key \"" + key + "\"");
    }
  }
  return entries;
}

// An integer argument within [lo, hi], or a problem naming it.
std::optional<std::int64_t> ReadInteger(py::handle value, const std::string& name, std::int64_t lo, std::int64_t hi,
                                        Problems& problems) {
  // PyNumber_Index takes int and anything with __index__, such as numpy integers, but refuses
  // floats, so 3.0 is "expected an integer"; the new reference is released after its text is
  // taken.
  PyObject* index = PyNumber_Index(value.ptr());
  if (index == nullptr) {
    PyErr_Clear();
    problems.push_back(name + ": expected an integer, got " + TypeName(value));
    return std::nullopt;
  }
  int overflow = 0;
  const long long number = PyLong_AsLongLongAndOverflow(index, &overflow);
  const std::string text = py::str(index);
  Py_DECREF(index);
  // The check covers values beyond long long as well: ReadInteger(300, "x", -128, 127) records "x:
  // 300 is outside -128..127".
  if (overflow != 0 || number < lo || number > hi) {
    problems.push_back(name + ": " + text + " is outside " + std::to_string(lo) + ".." + std::to_string(hi));
    return std::nullopt;
  }
  return number;
}

// A missing scalar is only noted, so that all the missing names can go into one problem; integer
// scalars are bounded by their own type's range.
template <class T>
void ReadScalar(const Entries& entries, const char* name, T& target, Problems& problems,
                std::vector<std::string>& missing) {
  const auto entry = entries.find(name);
  if (entry == entries.end()) {
    missing.push_back(name);
    return;
  }
  if constexpr (std::is_integral_v<T>) {
    if (const auto value =
            ReadInteger(entry->second, name, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), problems)) {
      target = static_cast<T>(*value);
    }
  } else {
    const double value = PyFloat_AsDouble(entry->second.ptr());
    // PyFloat_AsDouble signals failure with -1.0 and a set error, so a real -1.0 with no error set
    // is still accepted.
    if (value == -1.0 && PyErr_Occurred()) {
      PyErr_Clear();
      problems.push_back(std::string(name) + ": expected a number, got " + TypeName(entry->second));
      return;
    }
    target = value;
  }
}

// The first extent a 2-D array of this role must have, with how the host
// view reads it; nothing for roles without a 2-D view (any 2-D array of
// enough elements then serves, read first index fastest).
std::optional<std::pair<std::int64_t, std::string>> TwoDimensionalView(ArrayLength length, std::int64_t N,
                                                                       std::int64_t M) {
  switch (length) {
    case ArrayLength::kIssuersSquared:
      return std::pair{N, "N x N"};
    case ArrayLength::kThresholds:
      // Only the first extent is compared; with M = 5, a kTailByAssets array must have shape (5,
      // K) and is described as "M x K (asset, tail slot) with M = 5".
      return std::pair{7, "7 x 7 (current grade, candidate grade)"};
    case ArrayLength::kSpreadRows:
      return std::pair{33, "33 x R (rating column, tenor row)"};
    case ArrayLength::kTailByAssets:
      return std::pair{M, "M x K (asset, tail slot) with M = " + std::to_string(M)};
    case ArrayLength::kTailByIssuers:
      return std::pair{N, "N x K (issuer, tail slot) with N = " + std::to_string(N)};
    default:
      return std::nullopt;
  }
}

std::int64_t IntegerSquareRoot(std::int64_t value) {
  // The double square root can be off by one for large values, and the two loops correct it: 15
  // gives 3.87, truncated to 3, and 3 stays because 16 > 15.
  auto root = static_cast<std::int64_t>(std::sqrt(static_cast<double>(value)));
  while (root * root > value) --root;
  while ((root + 1) * (root + 1) <= value) ++root;
  return root;
}

}  // namespace

// The problems come in two rounds: presence, type and scalar problems first, then the counts and
// shapes that need every array to be readable; nothing is handed on until both rounds are clear.
CaseCall ReadCase(py::handle mapping) {
  Problems problems;
  std::vector<std::string> missing;
  const Entries entries = EntriesOf(mapping, problems);

  constexpr std::size_t kCount = kSimulationArrays.size();
  std::array<py::array, kCount> arrays;
  for (std::size_t i = 0; i < kCount; ++i) {
    const ArrayDescription& role = kSimulationArrays[i];
    const std::string name(role.name);
    const auto entry = entries.find(name);
    if (entry == entries.end()) {
      missing.push_back(name);
      continue;
    }
    const Element element = role.isDouble ? Element::kDouble : Element::kInt16;
    // An array the run writes, meaning any direction other than kIn, must also be writable, which
    // ArrayProblem checks when its last argument is true.
    if (auto problem = ArrayProblem(entry->second, name, element, role.direction != ArrayDirection::kIn)) {
      problems.push_back(std::move(*problem));
      continue;
    }
    arrays[i] = py::reinterpret_borrow<py::array>(entry->second);
  }

  CaseCall call;
#define CREDITSIM_READ_SCALAR(name, type) ReadScalar(entries, #name, call.parameters.name, problems, missing);
  CREDITSIM_SIMULATION_SCALARS(CREDITSIM_READ_SCALAR)
#undef CREDITSIM_READ_SCALAR
  if (const auto seed = entries.find("seed"); seed != entries.end() && !seed->second.is_none()) {
    if (const auto value = ReadInteger(seed->second, "seed", 0, std::numeric_limits<std::uint32_t>::max(), problems)) {
      call.seed = static_cast<std::uint32_t>(*value);
    }
  }
  if (!missing.empty()) {
    std::string list;
    for (const std::string& name : missing) list += (list.empty() ? "" : ", ") + name;
    // Missing names go first, as a single problem, ahead of the per-entry problems.
    problems.insert(problems.begin(), "case: missing " + list + " (every array and scalar is required)");
  }
  // The count code below reads arrays[0] and the first extents, so it runs only when every array
  // is present and valid.
  if (!problems.empty()) throw ListedError(problems);

  // Counts, as from host arrays: N from `factor`, M from `assetFace`.
  const py::array& factor = arrays[0];
  // The table's first array is taken as `factor`.
  std::int64_t N = FirstExtent(factor);
  if (factor.ndim() == 1) {
    // A 1-D factor of 16 elements gives N = 4; one of 15 gives N = 3 and is listed as not square.
    N = IntegerSquareRoot(factor.size());
    if (N * N != factor.size()) {
      problems.push_back("factor: holds " + std::to_string(factor.size()) +
                         " elements, which is not the square of an issuer count (pass N x N)");
    }
  }
  // N < 1 catches an empty factor.
  if (N < 1 || N > kMaxIssuers) {
    problems.push_back("factor: defines " + std::to_string(N) + " issuers, needs 1 to " + std::to_string(kMaxIssuers));
  }
  std::int64_t M = 0;
  for (std::size_t i = 0; i < kCount; ++i) {
    if (kSimulationArrays[i].name == "assetFace") M = FirstExtent(arrays[i]);
  }

  for (std::size_t i = 0; i < kCount; ++i) {
    const ArrayDescription& role = kSimulationArrays[i];
    const std::string name(role.name);
    const py::array& array = arrays[i];
    if (array.ndim() == 2) {
      if (const auto view = TwoDimensionalView(role.length, N, M); view && array.shape(0) != view->first) {
        problems.push_back(name + ": a 2-D array is read as " + view->second + ", got shape " + ShapeText(array));
      }
    }
    // The counts are the first extents, but the spans handed on must hold
    // them too.
    const std::int64_t count = role.name == "assetFace" ? M : role.name == "issuerRating" ? N : 0;
    if (array.size() < count) {
      problems.push_back(name + ": holds " + std::to_string(array.size()) + " elements, needs " +
                         std::to_string(count) + " for " + std::to_string(count) +
                         (role.name == "assetFace" ? " assets" : " issuers"));
    }
  }
  // A written array that shares memory with another would change what the
  // run reads (or what another output holds) while it runs.
  for (std::size_t i = 0; i < kCount; ++i) {
    if (kSimulationArrays[i].direction == ArrayDirection::kIn) continue;
    for (std::size_t j = 0; j < kCount; ++j) {
      // Each pair with at least one written array is checked once: when both are written, the pair
      // is tested only with the lower index as i, while a read array is always tested against
      // every written one.
      if (j == i || (j < i && kSimulationArrays[j].direction != ArrayDirection::kIn)) continue;  // each pair once
      if (Overlap(arrays[i], arrays[j])) {
        problems.push_back(std::string(kSimulationArrays[i].name) + ": shares memory with " +
                           std::string(kSimulationArrays[j].name) + ", but the call writes it");
      }
    }
  }
  if (!problems.empty()) throw ListedError(problems);

  std::size_t next = 0;
// `next` advances in the macro's order, which has to match the table's order that `arrays` was
// filled in.
#define CREDITSIM_SPAN(name, type, direction, length) call.arrays.name = Elements<type>(arrays[next++]);
  CREDITSIM_SIMULATION_ARRAYS(CREDITSIM_SPAN)
#undef CREDITSIM_SPAN
  call.arrays.issuerRating = call.arrays.issuerRating.first(static_cast<std::size_t>(N));
  call.arrays.assetFace = call.arrays.assetFace.first(static_cast<std::size_t>(M));
  for (std::size_t i = 0; i < kCount; ++i) {
    // Every array is held in table order and marked written unless it is kIn, which is the order
    // and flags the caller passes on to ArraysInUse.
    call.held.push_back(
        {std::string(kSimulationArrays[i].name), arrays[i], kSimulationArrays[i].direction != ArrayDirection::kIn});
  }
  return call;
}

}  // namespace creditsim::python
