/*
 * Calls write() until the whole buffer is consumed, retrying on EINTR and dropping each partial
 * write's bytes, so short writes lose nothing.
 */
#include "risk/write_whole.hpp"

#include <unistd.h>

#include <cerrno>

namespace creditsim::analysis {

int WriteWhole(int descriptor, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = ::write(descriptor, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

}  // namespace creditsim::analysis
