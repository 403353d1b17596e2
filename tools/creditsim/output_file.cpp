#include "output_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "exit_codes.hpp"
#include "risk/write_whole.hpp"
#include "risk/stale_output.hpp"

namespace creditsim::cli {
namespace {

[[noreturn]] void FailWriting(const std::string& what) {
  const int error = errno;
  throw CliError(kExitFailure, what + ": cannot write" + (error != 0 ? std::string(": ") + std::strerror(error) : ""));
}

}  // namespace

void WriteFileAtomically(const std::string& path, const std::string& content) {
  analysis::RemoveStaleOutput(path);
  std::string temporary;
  int descriptor = -1;
  do {
    temporary = analysis::FreshSidePath(path, "tmp").string();
    descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } while (descriptor < 0 && errno == EEXIST);
  if (descriptor < 0) FailWriting(path);
  // The data must be on disk before the rename makes it the file: a full
  // disk may only show at fsync or close.
  int writeError = analysis::WriteWhole(descriptor, content);
  if (writeError == 0 && ::fsync(descriptor) != 0) writeError = errno;
  const bool written = writeError == 0;
  const bool closed = ::close(descriptor) == 0;
  if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = !written ? writeError : errno;
    ::unlink(temporary.c_str());
    errno = error;
    FailWriting(path);
  }
}

bool FlushStandardOutput() {
  // Flushing std::cout flushes stdio's buffer under it, where a full disk
  // shows: the reason is kept from whichever flush met it first.
  errno = 0;
  std::cout.flush();
  const bool streamFailed = std::cout.fail();
  const int streamError = streamFailed ? errno : 0;
  errno = 0;
  const bool stdioFailed = std::fflush(stdout) != 0 || std::ferror(stdout);
  if (streamError != 0) errno = streamError;
  return !streamFailed && !stdioFailed;
}

void WriteStandardOutput(std::string_view content) {
  if (!FlushStandardOutput()) FailWriting("standard output");
  if (const int error = analysis::WriteWhole(STDOUT_FILENO, content); error != 0) {
    errno = error;
    FailWriting("standard output");
  }
}

}  // namespace creditsim::cli
