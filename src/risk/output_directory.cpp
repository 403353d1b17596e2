// The atomic write of a run's output directory and the checks that keep it
// from replacing anything but an earlier run's output (see risk.hpp).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "creditsim/risk.hpp"
#include "risk/write_whole.hpp"
#include "risk/stale_output.hpp"

namespace creditsim::analysis {
namespace fs = std::filesystem;
namespace {

[[noreturn]] void Refuse(const std::string& directory, const std::string& why,
                         AnalysisError::Kind kind = AnalysisError::Kind::kBadInput) {
  throw AnalysisError(kind, directory + ": " + why + "; nothing written");
}

// A path the system failed on (a full disk, an I/O error) and why.
[[noreturn]] void FailOn(const std::string& what, int error) {
  throw std::runtime_error(what + ": " + std::strerror(error));
}

// Whether a failure to create an entry is the system's (exit status 1)
// rather than a place the user should not have named (2).
bool IsSystemFailure(int error) {
  return error == ENOSPC || error == EDQUOT || error == EIO || error == ENOMEM || error == EMLINK;
}

// "is a symbolic link to X" and, when X does not exist, says so.
std::string LinkDescription(const fs::path& link) {
  std::error_code error;
  const fs::path to = fs::read_symlink(link, error);
  return "is a symbolic link" + (error ? std::string() : " to " + to.string()) +
         (fs::exists(link, error) ? "" : ", which does not exist");
}

// "out/" -> "out"; the path itself when it has no trailing separator.
fs::path WithoutTrailingSeparators(const std::string& directory) {
  std::string text = directory;
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return fs::path(text);
}

// True when `inner` is `outer` or lies below it; both canonical.
bool IsWithin(const fs::path& inner, const fs::path& outer) {
  const auto [o, i] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return o == outer.end();
}

// The nearest ancestor of `target` that exists must be a directory this
// process can create entries in; the missing ones between are created when
// the results are written. Creating (and removing) an empty directory there
// is the one test that also holds for root, read-only mounts and /proc.
void CheckParent(const std::string& directory, const fs::path& target) {
  fs::path child = fs::absolute(target);
  fs::path ancestor = child.parent_path();
  std::error_code error;
  // A link that leads nowhere counts as there: creating the directories
  // below it would fail only after the run.
  while (!fs::exists(fs::symlink_status(ancestor, error)) && ancestor.has_relative_path()) {
    child = ancestor;
    ancestor = ancestor.parent_path();
  }
  if (fs::is_symlink(fs::symlink_status(ancestor, error)) && !fs::exists(ancestor, error)) {
    Refuse(directory, ancestor.string() + " " + LinkDescription(ancestor));
  }
  if (!fs::is_directory(ancestor, error)) Refuse(directory, ancestor.string() + " is not a directory");
  // Ranks of an MPI run on other hosts may probe the same name at once:
  // finding it there proves the directory writable just as well.
  const fs::path probe = FreshSidePath(child, "tmp");
  if (::mkdir(probe.c_str(), 0700) == 0) {
    ::rmdir(probe.c_str());
  } else if (const int why = errno; why != EEXIST) {
    // A full disk would fail the write after the run: refused now, as the
    // system's failure.
    Refuse(directory, "cannot create entries in " + ancestor.string() + " (" + std::strerror(why) + ")",
           IsSystemFailure(why) ? AnalysisError::Kind::kFailure : AnalysisError::Kind::kBadInput);
  }
}

void CheckExistingTarget(const std::string& directory, const fs::path& target) {
  std::error_code error;
  // Renaming onto a link replaces the link, not the directory it leads to:
  // the earlier output would stay where it was, and a link leading nowhere
  // fails the rename only after the run.
  if (fs::is_symlink(fs::symlink_status(target, error))) {
    Refuse(directory, LinkDescription(target) + "; name a directory, not a link");
  }
  const fs::file_status status = fs::status(target, error);
  if (!fs::exists(status)) return;
  if (!fs::is_directory(status)) Refuse(directory, "exists and is not a directory");
  if (fs::is_empty(target, error) || fs::exists(target / kOutputMarker, error)) return;
  Refuse(directory, std::string("exists and was not written by creditsim (it has no ") + kOutputMarker +
                        " file); name a new or empty directory, or remove this one first");
}

// A new directory beside `target`, named for this call alone.
fs::path CreateSideDirectory(const fs::path& target) {
  for (;;) {
    fs::path side = FreshSidePath(target, "tmp");
    if (::mkdir(side.c_str(), 0777) == 0) return side;
    if (const int why = errno; why != EEXIST) FailOn(side.string(), why);
  }
}

// One file, on disk before the rename makes it part of the output: a full
// disk or a quota may only show at fsync or close.
void WriteFile(const fs::path& path, std::string_view content, const std::string& name) {
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (descriptor < 0) FailOn(name, errno);
  int error = WriteWhole(descriptor, content);
  if (error == 0 && ::fsync(descriptor) != 0) error = errno;
  if (::close(descriptor) != 0 && error == 0) error = errno;
  if (error != 0) FailOn(name, error);
}

void WriteAll(const fs::path& temporary, const std::vector<OutputFile>& files) {
  // The marker first: a directory killed half-written is recognisably ours.
  WriteFile(temporary / kOutputMarker, "Written by creditsim run; replaced as a whole by the next run.\n", kOutputMarker);
  for (const auto& [name, content] : files) WriteFile(temporary / name, content, name);
}

// Writers of one output take turns from their last check to their rename,
// so that neither passes a check on a state the other is about to change:
// each holds a lock on the directory that holds the output. flock(2) locks
// an open file description, so threads of one process (two
// RunResult.write calls) wait for each other as processes do. Where the
// file system has no such locks the writers go unordered: their temporary
// names still keep each output whole, and a rename onto a directory
// another writer has just created fails, with the error said.
class WritersTakeTurns {
 public:
  explicit WritersTakeTurns(const fs::path& parent)
      : descriptor_(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    while (descriptor_ >= 0 && ::flock(descriptor_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~WritersTakeTurns() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  WritersTakeTurns(const WritersTakeTurns&) = delete;
  WritersTakeTurns& operator=(const WritersTakeTurns&) = delete;

 private:
  int descriptor_;
};

// Puts `temporary` in the place of `target`; what was there ends up at
// `temporary` (exchange) or is removed.
void Replace(const fs::path& temporary, const fs::path& target) {
#ifdef RENAME_EXCHANGE
  if (fs::exists(target) && ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
    fs::remove_all(temporary);
    return;
  }
#endif
  if (fs::exists(target)) {
    const fs::path aside = FreshSidePath(target, "old");
    fs::rename(target, aside);
    fs::rename(temporary, target);
    fs::remove_all(aside);
  } else {
    fs::rename(temporary, target);
  }
}

}  // namespace

fs::path CheckOutputDirectory(const std::string& directory, const std::string& portfolioDirectory) {
  const fs::path target = WithoutTrailingSeparators(directory);
  const std::string name = target.filename().string();
  if (name.empty() || name == "." || name == "..") {
    Refuse(directory, "names no directory of its own to create or replace");
  }
  CheckParent(directory, target);
  // A portfolio held in memory has no directory to protect.
  if (!portfolioDirectory.empty()) {
    std::error_code targetError, portfolioError;
    const fs::path resolvedTarget = fs::weakly_canonical(fs::absolute(target), targetError);
    const fs::path resolvedPortfolio = fs::weakly_canonical(fs::absolute(portfolioDirectory), portfolioError);
    if (targetError || portfolioError) {
      Refuse(directory, "cannot resolve the path (" + (targetError ? targetError : portfolioError).message() + ")");
    }
    if (IsWithin(resolvedTarget, resolvedPortfolio) || IsWithin(resolvedPortfolio, resolvedTarget)) {
      Refuse(directory, "is, holds or lies inside the portfolio directory " + portfolioDirectory);
    }
  }
  CheckExistingTarget(directory, target);
  return target;
}

void WriteDirectoryAtomically(const fs::path& target, const std::vector<OutputFile>& files) {
  const fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(".");
  fs::path temporary;
  try {
    fs::create_directories(parent);
    const WritersTakeTurns turn(parent);
    // Checked again: the run may have taken hours, and another program may
    // have put something there meanwhile.
    CheckExistingTarget(target.string(), target);
    RemoveStaleOutput(target, kOutputMarker);
    temporary = CreateSideDirectory(target);
    WriteAll(temporary, files);
    Replace(temporary, target);
  } catch (const AnalysisError&) {
    throw;
  } catch (const std::exception& error) {
    std::error_code ignored;
    if (!temporary.empty()) fs::remove_all(temporary, ignored);
    throw AnalysisError(AnalysisError::Kind::kFailure,
                        target.string() + ": cannot write the results (" + error.what() + ")");
  }
}

}  // namespace creditsim::analysis
