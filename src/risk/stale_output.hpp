// Output is written beside its target as `NAME.tmp.PID` and, while an old
// directory is moved aside, `NAME.old.PID`. A process killed outright
// (SIGKILL, a power cut) leaves them behind; the next writer of the same
// target removes them, but only those whose process is gone.
#pragma once

#include <filesystem>
#include <string>

namespace creditsim::analysis {

// The name beside `target` that process `pid` writes through: `kind` is
// "tmp" or "old".
std::filesystem::path SidePath(const std::filesystem::path& target, const char* kind, long pid);

// Removes `target`'s leftovers of dead processes. A leftover directory is
// removed only when it is empty or holds `marker` (so it is known to be
// ours); a leftover file only when it is a regular file. Failures are
// ignored: leftovers never stop a run.
void RemoveStaleOutput(const std::filesystem::path& target, const std::string& marker = "");

}  // namespace creditsim::analysis
