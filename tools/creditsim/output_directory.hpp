// Writing a run's files as one unit: into a temporary directory beside the
// target, which then takes the target's place. A reader sees the old
// output or the new one, never a mixture; on Linux the two directories are
// swapped in one rename(2) (RENAME_EXCHANGE), elsewhere the old one is moved
// aside first.
//
// Replacing a directory deletes what it held, so only a directory creditsim
// wrote itself is ever replaced: each output directory carries a marker
// file, and a directory without it is refused unless it is empty.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace creditsim::cli {

using OutputFile = std::pair<std::string, std::string>;  // name inside the directory, content

// The file that marks a directory as creditsim's output.
inline constexpr const char* kOutputMarker = ".creditsim-output";

// Checks, before any work, that `directory` may become the output of a run
// of the portfolio in `portfolioDirectory`, and returns the target path
// (without trailing separators). Throws CliError (exit 2) when the path
// names no directory of its own ("/", ".", ".."), when its parent is not a
// writable directory, when it is, holds or lies inside the portfolio
// directory (compared after resolving symbolic links), or when it exists
// and is neither empty nor marked as creditsim's output.
std::filesystem::path CheckOutputDirectory(const std::string& directory, const std::string& portfolioDirectory);

// Writes `files` and the marker into `target` (a path CheckOutputDirectory
// returned). Throws CliError (exit 1) when the directory cannot be written;
// the previous output is then left as it was.
void WriteDirectoryAtomically(const std::filesystem::path& target, const std::vector<OutputFile>& files);

}  // namespace creditsim::cli
