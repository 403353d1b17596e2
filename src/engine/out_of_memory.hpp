// An allocation that fails is reported as an internal RunError with what was
// being allocated and how large, instead of a bare std::bad_alloc: a
// host can then tell a portfolio too large for the machine from a fault.
#pragma once

#include <cstddef>
#include <new>
#include <string>

namespace creditsim {

// Throws RunError(RunErrorKind::Internal) saying "out of memory allocating
// <what>: <bytes> bytes (<MiB>)".
[[noreturn]] void ThrowOutOfMemory(const std::string& what, std::size_t bytes);

// Runs `allocate`, turning a std::bad_alloc into ThrowOutOfMemory(what, bytes).
template <class Allocate>
decltype(auto) AllocateOrExplain(const char* what, std::size_t bytes, Allocate&& allocate) {
  try {
    return allocate();
  } catch (const std::bad_alloc&) {
    ThrowOutOfMemory(what, bytes);
  }
}

}  // namespace creditsim
