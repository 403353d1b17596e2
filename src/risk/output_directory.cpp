// The atomic write of a run's output directory and the checks that keep it
// from replacing anything but an earlier run's output (see risk.hpp).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "creditsim/risk.hpp"
#include "risk/stale_output.hpp"

namespace creditsim::analysis {
namespace fs = std::filesystem;
namespace {

[[noreturn]] void Refuse(const std::string& directory, const std::string& why) {
  throw AnalysisError(AnalysisError::Kind::kBadInput, directory + ": " + why + "; nothing written");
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
  while (!fs::exists(ancestor, error) && ancestor.has_relative_path()) {
    child = ancestor;
    ancestor = ancestor.parent_path();
  }
  if (!fs::is_directory(ancestor, error)) Refuse(directory, ancestor.string() + " is not a directory");
  // Ranks of an MPI run on other hosts may probe the same name at once:
  // finding it there proves the directory writable just as well.
  const fs::path probe = SidePath(child, "tmp", ::getpid());
  if (::mkdir(probe.c_str(), 0700) == 0) {
    ::rmdir(probe.c_str());
  } else if (errno != EEXIST) {
    Refuse(directory, "cannot create entries in " + ancestor.string() + " (" + std::strerror(errno) + ")");
  }
}

void CheckExistingTarget(const std::string& directory, const fs::path& target) {
  std::error_code error;
  const fs::file_status status = fs::status(target, error);
  if (!fs::exists(status)) return;
  if (!fs::is_directory(status)) Refuse(directory, "exists and is not a directory");
  if (fs::is_empty(target, error) || fs::exists(target / kOutputMarker, error)) return;
  Refuse(directory, std::string("exists and was not written by creditsim (it has no ") + kOutputMarker +
                        " file); name a new or empty directory, or remove this one first");
}

void WriteAll(const fs::path& temporary, const std::vector<OutputFile>& files) {
  fs::create_directory(temporary);
  // The marker first: a directory killed half-written is recognisably ours.
  std::vector<OutputFile> marked = {{kOutputMarker, "Written by creditsim run; replaced as a whole by the next run.\n"}};
  marked.insert(marked.end(), files.begin(), files.end());
  for (const auto& [name, content] : marked) {
    std::ofstream out(temporary / name, std::ios::binary | std::ios::trunc);
    out << content;
    out.flush();
    if (!out) throw std::runtime_error("cannot write " + (temporary / name).string());
  }
}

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
    const fs::path aside = SidePath(target, "old", ::getpid());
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
  std::error_code targetError, portfolioError;
  const fs::path resolvedTarget = fs::weakly_canonical(fs::absolute(target), targetError);
  const fs::path resolvedPortfolio = fs::weakly_canonical(fs::absolute(portfolioDirectory), portfolioError);
  if (targetError || portfolioError) Refuse(directory, "cannot resolve the path (" + (targetError ? targetError : portfolioError).message() + ")");
  // A portfolio held in memory has no directory to protect.
  if (!portfolioDirectory.empty() &&
      (IsWithin(resolvedTarget, resolvedPortfolio) || IsWithin(resolvedPortfolio, resolvedTarget))) {
    Refuse(directory, "is, holds or lies inside the portfolio directory " + portfolioDirectory);
  }
  CheckExistingTarget(directory, target);
  return target;
}

void WriteDirectoryAtomically(const fs::path& target, const std::vector<OutputFile>& files) {
  // Checked again: the run may have taken hours, and another program may
  // have put something there meanwhile.
  CheckExistingTarget(target.string(), target);
  const fs::path temporary = SidePath(target, "tmp", ::getpid());
  try {
    if (target.has_parent_path()) fs::create_directories(target.parent_path());
    RemoveStaleOutput(target, kOutputMarker);
    WriteAll(temporary, files);
    Replace(temporary, target);
  } catch (const std::exception& error) {
    std::error_code ignored;
    fs::remove_all(temporary, ignored);
    throw AnalysisError(AnalysisError::Kind::kFailure,
                        target.string() + ": cannot write the results (" + error.what() + ")");
  }
}

}  // namespace creditsim::analysis
