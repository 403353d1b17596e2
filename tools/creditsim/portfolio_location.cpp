#include "portfolio_location.hpp"

#include <filesystem>
#include <system_error>

namespace creditsim::cli {
namespace {

namespace fs = std::filesystem;

bool IsDirectory(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

// Both paths name the same existing directory.
bool SameDirectory(const fs::path& a, const fs::path& b) {
  std::error_code error;
  return fs::equivalent(a, b, error);
}

std::string DefaultPortfolioDirectoryFor(const fs::path& program) {
  const std::string relative = "examples/sample-portfolio";
  if (IsDirectory(relative)) return relative;
  const fs::path programDirectory = program.parent_path();
#ifdef CREDITSIM_INSTALLED_SAMPLE
  // Relative to the program, so that an installation can be moved or
  // installed under another prefix than the one it was configured with.
  if (!programDirectory.empty()) {
    const fs::path installed = (programDirectory / CREDITSIM_INSTALLED_SAMPLE).lexically_normal();
    if (IsDirectory(installed)) return installed.string();
  }
#endif
#if defined(CREDITSIM_SAMPLE_PORTFOLIO) && defined(CREDITSIM_BUILD_PROGRAM_DIRECTORY)
  // The source tree is the program's only while it runs from its build tree.
  if (SameDirectory(programDirectory, CREDITSIM_BUILD_PROGRAM_DIRECTORY) && IsDirectory(CREDITSIM_SAMPLE_PORTFOLIO)) {
    return CREDITSIM_SAMPLE_PORTFOLIO;
  }
#endif
  return relative;
}

}  // namespace

std::string DefaultPortfolioDirectory() {
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  return DefaultPortfolioDirectoryFor(error ? fs::path() : program);
}

}  // namespace creditsim::cli
