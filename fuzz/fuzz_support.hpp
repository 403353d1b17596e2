// What the file-reading fuzz targets share: a private scratch directory for
// the files an input becomes, and a way to run a creditsim command in-process
// without its output flooding the fuzzer's log or its signal handling
// replacing libFuzzer's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace creditsim::fuzz {

// This process's own directory under $TMPDIR (or /tmp), made on first use and
// removed when the process exits normally. Parallel fuzzing jobs each get one.
const std::string& ScratchDirectory();

// Writes `size` bytes to `path`, replacing the file; aborts when it cannot,
// since a harness that cannot write its input tests nothing.
void WriteBytes(const std::string& path, const std::uint8_t* data, std::size_t size);
std::string ReadBytes(const std::string& path);

// Sends std::cout and std::cerr to a sink (and file descriptor 1 to
// /dev/null) for the life of the process. File descriptor 2 stays open:
// libFuzzer and the sanitizers report there.
void SilenceProgramOutput();

// Runs `creditsim ARGS...` as main() would and returns its exit status. The
// handlers of SIGINT and SIGTERM are put back as they were afterwards.
int RunProgram(const std::vector<std::string>& args);

}  // namespace creditsim::fuzz
