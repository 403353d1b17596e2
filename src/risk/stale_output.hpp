// Output is written beside its target as `NAME.tmp.PID.N` and, while an old
// directory is moved aside, `NAME.old.PID.N`, N counting the names this
// process took, so that two writers of one target in one process (threads)
// never share one. A process killed outright (SIGKILL, a power cut) leaves
// them behind; the next writer of the same target removes them, but only
// those whose process is gone.
#pragma once

#include <filesystem>
#include <string>

namespace creditsim::analysis {

// A name beside `target` that no other call of this process is given:
// `kind` is "tmp" or "old". Another host's process with the same pid may
// still take it on a shared file system, so the caller creates it
// exclusively (mkdir, O_EXCL) and asks again when it exists.
std::filesystem::path FreshSidePath(const std::filesystem::path& target, const char* kind);

// Removes `target`'s leftovers of dead processes. A leftover directory is
// removed only when it is empty or holds `marker` (so it is known to be
// ours); a leftover file only when it is a regular file. Failures are
// ignored: leftovers never stop a run.
void RemoveStaleOutput(const std::filesystem::path& target, const std::string& marker = "");

}  // namespace creditsim::analysis
