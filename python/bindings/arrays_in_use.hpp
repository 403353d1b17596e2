// The numpy arrays a call works on with the GIL released, held for as long
// as it runs. Other Python threads go on meanwhile, so two things must not
// happen to that memory: numpy must not move it (ndarray.resize reallocates
// an array's memory, even with refcheck=False), and another call must not
// write memory this one reads or writes, or read memory it writes (two runs
// filling one tail store lose scenarios of both).
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <memory>
#include <string>
#include <vector>

namespace creditsim::python {

// One array of a call: its name in messages, and whether the call writes it.
struct ArrayUse {
  std::string name;
  pybind11::array array;
  bool written = false;
};

// Registers the call's arrays as in use by a call in progress in this
// process; refuses, throwing Error naming each array, when one of them
// shares memory with an array of a call in progress (on another thread) and
// either call writes it. Reading the same memory is allowed: two runs may
// share their inputs. Holds a weak reference to every array and to every
// array its memory is borrowed from, which makes numpy refuse to resize
// them (numpy resizes only an array nothing references weakly). Construct
// and destroy with the GIL held.
class ArraysInUse {
 public:
  ArraysInUse(const std::string& call, std::vector<ArrayUse> arrays);
  ~ArraysInUse();
  ArraysInUse(const ArraysInUse&) = delete;
  ArraysInUse& operator=(const ArraysInUse&) = delete;

  // What other calls check against; defined with the registry.
  struct Registration;

 private:
  std::unique_ptr<Registration> registration_;
  std::vector<pybind11::object> pins_;  // the weak references
};

}  // namespace creditsim::python
