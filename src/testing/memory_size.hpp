// Allocations sized by the input: when one does not fit, the message says
// which array it was and how large, instead of a bare "std::bad_alloc".
#pragma once

#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <stdexcept>

namespace creditsim::cases {

// "512 bytes", "3.4 kB", "12.3 GB" (powers of 1000).
std::string FormatByteSize(double bytes);

// An allocation the input asked for that the machine cannot give: a
// failure of the run, not bad input.
struct AllocationError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The error for an allocation of `count` elements of `elementSize`
// bytes for `what` that failed: "cannot allocate tailAssetPnl: 12.3 GB".
AllocationError AllocationFailure(const std::string& what, std::uint64_t count, std::size_t elementSize);

// The machine's physical memory in bytes (0 when the system does not say).
std::uint64_t PhysicalMemoryBytes();

// Resizes `array` to `count` elements, new ones `fill`; throws
// AllocationFailure when the memory is not there. An array larger than the
// machine's memory is refused before it is tried: the system would grant it
// and then kill the program as the zeros are written.
template <class T>
void ResizeOrExplain(std::vector<T>& array, std::uint64_t count, T fill, const std::string& what) {
  const std::uint64_t memory = PhysicalMemoryBytes();
  if (memory != 0 && count > memory / sizeof(T)) throw AllocationFailure(what, count, sizeof(T));
  try {
    array.resize(static_cast<std::size_t>(count), fill);
  } catch (const std::bad_alloc&) {
    throw AllocationFailure(what, count, sizeof(T));
  } catch (const std::length_error&) {
    throw AllocationFailure(what, count, sizeof(T));
  }
}

}  // namespace creditsim::cases
