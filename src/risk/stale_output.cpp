/*
 * Builds `NAME.tmp.PID.N` and `NAME.old.PID.N` side paths and later deletes such leftovers.
 * FreshSidePath makes N unique within the process with one counter shared by every target and
 * kind. RemoveStaleOutput scans the target's directory and deletes an entry only after three
 * checks pass in order: the name parses to a pid, that process no longer exists, and the entry's
 * type and contents match the marker rule.
 */
#include "risk/stale_output.hpp"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <optional>
#include <system_error>

#include <signal.h>
#include <unistd.h>

namespace creditsim::analysis {
namespace fs = std::filesystem;
namespace {

// The pid in `name` when it is `base.tmp.PID.N` or `base.old.PID.N` (or,
// as earlier versions named them, without `.N`).
std::optional<long> LeftoverPid(const std::string& name, const std::string& base) {
  // Example: base "out" and name "out.tmp.42.3" match the prefix "out.tmp.", which gives pid 42.
  // The rest, ".3", parses fully as a count.
  for (const char* kind : {".tmp.", ".old."}) {
    const std::string prefix = base + kind;
    // A name equal to the prefix has no pid after it, so it is skipped.
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    long pid = 0;
    const char* first = name.data() + prefix.size();
    const char* last = name.data() + name.size();
    const auto [end, error] = std::from_chars(first, last, pid);
    // A pid of zero or less would make kill() probe a process group rather than one process.
    if (error != std::errc() || pid <= 0) continue;
    if (end == last) return pid;
    unsigned long count = 0;
    const auto [countEnd, countError] = std::from_chars(end + 1, last, count);
    // Whatever follows the pid must be a dot and a whole number. Text such as "42x" or "42.3x" is
    // not a leftover.
    if (*end == '.' && countError == std::errc() && countEnd == last) return pid;
  }
  return std::nullopt;
}

bool ProcessIsGone(long pid) {
  // Signal 0 only tests whether the process exists. EPERM means the process is alive, so its
  // entries are kept. This process's own pid never counts as gone, because its other threads may
  // still be using their names.
  return pid != ::getpid() && ::kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH;
}

bool IsOurs(const fs::directory_entry& entry, const std::string& marker) {
  std::error_code error;
  if (entry.is_symlink(error)) return false;
  // With a marker given, a plain file is never removed.
  if (entry.is_regular_file(error)) return marker.empty();
  if (!entry.is_directory(error) || marker.empty()) return false;
  return fs::is_empty(entry.path(), error) || fs::exists(entry.path() / marker, error);
}

}  // namespace

fs::path FreshSidePath(const fs::path& target, const char* kind) {
  // Each call takes the next value: in pid 42, "out" then gives "out.tmp.42.0", then
  // "out.tmp.42.1".
  static std::atomic<unsigned long> taken{0};
  return target.string() + "." + kind + "." + std::to_string(::getpid()) + "." + std::to_string(taken++);
}

void RemoveStaleOutput(const fs::path& target, const std::string& marker) {
  const fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const std::string base = target.filename().string();
  std::error_code error;
  // A directory that cannot be opened, or a failed step, ends the scan quietly.
  for (fs::directory_iterator it(parent, error), end; !error && it != end; it.increment(error)) {
    const auto pid = LeftoverPid(it->path().filename().string(), base);
    if (!pid || !ProcessIsGone(*pid) || !IsOurs(*it, marker)) continue;
    std::error_code ignored;
    fs::remove_all(it->path(), ignored);
  }
}

}  // namespace creditsim::analysis
