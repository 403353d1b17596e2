/*
 * Formats byte counts in powers of 1000, reads the machine's physical memory through sysconf, and
 * builds the AllocationError text that names the array, its requested size and element count, and
 * the total memory.
 */
#include "testing/memory_size.hpp"

#include <unistd.h>

#include <cstdio>

namespace creditsim::cases {

std::string FormatByteSize(double bytes) {
  static constexpr const char* kUnits[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
  if (bytes < 1000) return std::to_string(static_cast<std::uint64_t>(bytes)) + " bytes";
  int unit = 0;
  bytes /= 1000;
  // Stops at EB so the index stays inside kUnits; 12.3e9 bytes goes 12.3e6 (kB), 12300 (MB), 12.3
  // (GB).
  while (bytes >= 1000 && unit + 1 < static_cast<int>(std::size(kUnits))) {
    bytes /= 1000;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", bytes, kUnits[unit]);
  return text;
}

std::uint64_t PhysicalMemoryBytes() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  // sysconf gives -1 when it cannot say; 0 then tells ResizeOrExplain to skip its up-front size
  // check.
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

AllocationError AllocationFailure(const std::string& what, std::uint64_t count, std::size_t elementSize) {
  // The size is multiplied in double, so a huge count cannot wrap around as a 64-bit integer
  // product would.
  return AllocationError("cannot allocate " + what + ": " +
                                    FormatByteSize(static_cast<double>(count) * static_cast<double>(elementSize)) +
                                    " (" + std::to_string(count) + " elements), more than this machine has free (" +
                                    FormatByteSize(static_cast<double>(PhysicalMemoryBytes())) + " in all)");
}

}  // namespace creditsim::cases
