#include "engine/out_of_memory.hpp"

#include <cstdio>

#include "engine/run_error.hpp"

namespace creditsim {

void ThrowOutOfMemory(const std::string& what, std::size_t bytes) {
  // Built without streams or further large allocations: memory is short.
  char size[96];
  std::snprintf(size, sizeof size, ": %zu bytes (%.1f MiB)", bytes, static_cast<double>(bytes) / (1 << 20));
  throw RunError(RunErrorKind::Internal, "out of memory allocating " + what + size);
}

}  // namespace creditsim
