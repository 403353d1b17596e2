// Everything wrong with a portfolio, collected before giving up, so that an
// analyst fixes a file in one pass instead of one error per run. Each
// problem reads `file:line: what is wrong`; line 0 means the whole file.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace creditsim::analysis {

class InputProblems {
 public:
  void Add(const std::string& file, std::size_t line, const std::string& what);
  // Something accepted that an analyst should look at; written like a
  // problem but never thrown.
  void Warn(const std::string& file, std::size_t line, const std::string& what);
  const std::vector<std::string>& Warnings() const { return warnings_; }
  // How the lines of a text held in memory are shown. A table's are counted
  // as rows from the first after its header (its first line), the header's
  // problems being the whole table's: `positions:3` is the third position.
  // A text a program wrote (settings made from a dictionary) has no lines
  // its user saw, so none are shown.
  void CountRowsAfterHeader(const std::string& file) { numbering_[file] = LineNumbering::kRowsAfterHeader; }
  void HideLines(const std::string& file) { numbering_[file] = LineNumbering::kHidden; }
  bool Empty() const { return messages_.empty(); }
  std::size_t Count() const { return messages_.size(); }
  const std::vector<std::string>& Messages() const { return messages_; }
  // Throws AnalysisError (kBadInput) listing every problem, if any.
  void ThrowIfAny() const;

 private:
  enum class LineNumbering { kRowsAfterHeader, kHidden };
  std::string Where(const std::string& file, std::size_t line, const std::string& what) const;
  std::vector<std::string> messages_;
  std::vector<std::string> warnings_;
  std::map<std::string, LineNumbering> numbering_;  // files not listed: lines as they are
};

}  // namespace creditsim::analysis
