/*
 * Gives the fuzz targets a per-process scratch directory, byte-exact file writing and reading,
 * muted program output, and an in-process run of the command-line entry point. ScratchDirectory
 * makes its directory once, with mkdtemp, and queues its removal at exit. RunProgram builds a
 * NUL-terminated argv for cli::RunApplication and restores the SIGINT and SIGTERM handlers
 * afterwards.
 */
#include "fuzz_support.hpp"

#include <signal.h>
#include <stdlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <streambuf>

#include "app.hpp"

namespace creditsim::fuzz {
namespace {

// Accepts every write, so code that checks its writes sees them succeed.
class DiscardingBuffer : public std::streambuf {
 protected:
  // Returning not_eof reports success for every character, so the stream never sets badbit; xsputn
  // likewise claims all `count` bytes were written.
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

void RemoveScratchDirectory() {
  std::error_code ignored;
  // The error_code overload keeps remove_all from throwing inside an atexit handler, where an
  // escaping exception would terminate the process.
  std::filesystem::remove_all(ScratchDirectory(), ignored);
}

}  // namespace

const std::string& ScratchDirectory() {
  // The lambda runs only on the first call, so every later call returns the same directory; an
  // empty TMPDIR is treated as unset.
  static const std::string directory = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/creditsim-fuzz-XXXXXX";
    // mkdtemp replaces the six X's in place, so it writes into the string's own buffer through
    // data().
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("creditsim fuzz: mkdtemp");
      std::abort();
    }
    return pattern;
  }();
  // The comma expression registers the cleanup once, and only after mkdtemp has succeeded.
  static const bool cleanupRegistered = (std::atexit(RemoveScratchDirectory), true);
  (void)cleanupRegistered;
  return directory;
}

void WriteBytes(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  // Closing before the check makes a failed flush of buffered bytes show in the stream state,
  // along with a failed open or write.
  out.close();
  if (!out) {
    std::perror(("creditsim fuzz: cannot write " + path).c_str());
    std::abort();
  }
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void SilenceProgramOutput() {
  // Static, so the buffer outlives every later write through cout and cerr, which keep pointing at
  // it.
  static DiscardingBuffer sink;
  std::cout.rdbuf(&sink);
  std::cerr.rdbuf(&sink);
  // Redirecting the descriptor also drops output written to stdout by means other than std::cout.
  const int devNull = open("/dev/null", O_WRONLY);
  if (devNull >= 0) {
    dup2(devNull, STDOUT_FILENO);
    close(devNull);
  }
}

int RunProgram(const std::vector<std::string>& args) {
  std::vector<std::string> storage{"creditsim"};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer into `storage`, which is neither resized nor destroyed before
  // RunApplication returns.
  for (std::string& arg : storage) argv.push_back(arg.data());
  argv.push_back(nullptr);

  constexpr std::array<int, 2> kSignals{SIGINT, SIGTERM};
  std::array<struct sigaction, kSignals.size()> saved{};
  // Saves the current handlers before the run so they can be restored if the application installs
  // its own.
  for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], nullptr, &saved[i]);
  const int status = cli::RunApplication(static_cast<int>(storage.size()), argv.data(), "creditsim");
  for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &saved[i], nullptr);
  return status;
}

}  // namespace creditsim::fuzz
