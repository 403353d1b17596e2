// Writing a whole buffer: write() may take less than asked (a pipe, a
// signal), so it is called until all is written or it fails for real (a
// full disk). Callers that publish a file by renaming it fsync it too.
#pragma once

#include <string_view>

namespace creditsim::analysis {

// Writes all of `content` to `descriptor`; 0, or the errno of the failure.
int WriteWhole(int descriptor, std::string_view content);

}  // namespace creditsim::analysis
