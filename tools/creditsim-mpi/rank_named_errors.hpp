// In a job of several ranks every rank may print the same refusal, so each
// line a rank writes to std::cerr names the rank: "creditsim-mpi: rank R: "
// stands in place of the program's own prefix ("creditsim-mpi: " or the
// plain program's "creditsim: "), or before a line that has none (the
// option parser's messages). The progress display writes to stderr through
// C stdio and is left alone.
#pragma once

#include <memory>
#include <streambuf>

namespace creditsim::mpi {

class RankNamedErrors {
 public:
  RankNamedErrors(int rank, int ranks);  // does nothing for a job of one rank
  ~RankNamedErrors();
  RankNamedErrors(const RankNamedErrors&) = delete;
  RankNamedErrors& operator=(const RankNamedErrors&) = delete;

 private:
  std::unique_ptr<std::streambuf> named_;
  std::streambuf* original_ = nullptr;
};

}  // namespace creditsim::mpi
