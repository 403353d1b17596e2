// The calls in progress are few (one per Python thread at most), so a call
// compares its ranges with every range of every call in progress; the
// registry is guarded by the GIL already, and by its own mutex so that it
// stays correct where Python runs without one.
#include "arrays_in_use.hpp"

#include <algorithm>
#include <cstdint>
#include <mutex>

#include "python_error.hpp"

namespace creditsim::python {
namespace py = pybind11;

struct ArraysInUse::Registration {
  struct Range {
    std::uintptr_t begin;
    std::uintptr_t end;
    std::size_t array;  // its index in `arrays`
  };
  std::string call;
  std::vector<ArrayUse> arrays;
  std::vector<Range> ranges;
};

namespace {

std::mutex registryMutex;
std::vector<const ArraysInUse::Registration*> inProgress;  // guarded by registryMutex

bool Overlap(const ArraysInUse::Registration::Range& a, const ArraysInUse::Registration::Range& b) {
  return a.begin < b.end && b.begin < a.end;
}

// Why `mine` may not run beside `theirs`, for each pair of arrays where
// the two share memory and either call writes it.
void Conflicts(const ArraysInUse::Registration& mine, const ArraysInUse::Registration& theirs,
               std::vector<std::string>& problems) {
  for (const auto& a : mine.ranges) {
    for (const auto& b : theirs.ranges) {
      const ArrayUse& own = mine.arrays[a.array];
      const ArrayUse& other = theirs.arrays[b.array];
      if (!(own.written || other.written) || !Overlap(a, b)) continue;
      problems.push_back(own.name + ": shares memory with " + other.name + " of a " + theirs.call +
                         " call in progress, which " + (own.written ? "this call writes" : "that call writes"));
    }
  }
}

// Weak references to the array and to each array its memory is borrowed
// from: numpy resizes none of them while they are held. (An array over
// another object's buffer holds that buffer as its base already, which
// keeps the object from resizing.)
void Pin(const py::array& array, std::vector<py::object>& pins) {
  for (py::object owner = array; py::isinstance<py::array>(owner); owner = owner.attr("base")) {
    pins.push_back(py::weakref(owner));
  }
}

}  // namespace

ArraysInUse::ArraysInUse(const std::string& call, std::vector<ArrayUse> arrays)
    : registration_(std::make_unique<Registration>()) {
  Registration& mine = *registration_;
  mine.call = call;
  mine.arrays = std::move(arrays);
  for (std::size_t i = 0; i < mine.arrays.size(); ++i) {
    const py::array& array = mine.arrays[i].array;
    if (!array || array.nbytes() == 0) continue;
    const auto begin = reinterpret_cast<std::uintptr_t>(array.data());
    mine.ranges.push_back({begin, begin + static_cast<std::uintptr_t>(array.nbytes()), i});
  }
  {
    std::lock_guard lock(registryMutex);
    std::vector<std::string> problems;
    for (const Registration* theirs : inProgress) Conflicts(mine, *theirs, problems);
    if (!problems.empty()) throw ListedError(problems);
    inProgress.push_back(&mine);
  }
  try {
    for (const ArrayUse& use : mine.arrays) {
      if (use.array) Pin(use.array, pins_);
    }
  } catch (...) {
    std::lock_guard lock(registryMutex);
    std::erase(inProgress, &mine);
    throw;
  }
}

ArraysInUse::~ArraysInUse() {
  pins_.clear();
  std::lock_guard lock(registryMutex);
  std::erase(inProgress, registration_.get());
}

}  // namespace creditsim::python
