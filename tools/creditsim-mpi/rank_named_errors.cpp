#include "rank_named_errors.hpp"

#include <iostream>
#include <string>
#include <string_view>

namespace creditsim::mpi {
namespace {

// Holds each line until it ends (or is flushed), then writes it to the
// original buffer with the rank's prefix in place of the program's.
class RankPrefixBuffer : public std::streambuf {
 public:
  RankPrefixBuffer(std::streambuf* target, int rank)
      : target_(target), prefix_("creditsim-mpi: rank " + std::to_string(rank) + ": ") {}
  ~RankPrefixBuffer() override {
    WriteLine();
    target_->pubsync();
  }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    line_.push_back(traits_type::to_char_type(c));
    if (c == '\n') WriteLine();
    return c;
  }
  int sync() override {
    // std::cerr flushes after every insertion: the program's prefix may
    // arrive in pieces ("creditsim-mpi", then ": "), so a line start that may
    // still become one waits for the rest.
    if (!(atLineStart_ && MayBecomeOwnPrefix())) WriteLine();
    return target_->pubsync();
  }

 private:
  static constexpr std::string_view kOwnPrefixes[] = {"creditsim-mpi: ", "creditsim: "};

  bool MayBecomeOwnPrefix() const {
    for (const std::string_view own : kOwnPrefixes) {
      if (line_.size() < own.size() && own.starts_with(line_)) return true;
    }
    return false;
  }

  void WriteLine() {
    if (line_.empty()) return;
    std::string_view text = line_;
    if (atLineStart_) {
      for (const std::string_view own : kOwnPrefixes) {
        if (text.starts_with(own)) {
          text.remove_prefix(own.size());
          break;
        }
      }
      target_->sputn(prefix_.data(), static_cast<std::streamsize>(prefix_.size()));
    }
    target_->sputn(text.data(), static_cast<std::streamsize>(text.size()));
    atLineStart_ = line_.back() == '\n';
    line_.clear();
  }

  std::streambuf* target_;
  std::string prefix_;
  std::string line_;
  bool atLineStart_ = true;
};

}  // namespace

RankNamedErrors::RankNamedErrors(int rank, int ranks) {
  if (ranks <= 1) return;
  original_ = std::cerr.rdbuf();
  named_ = std::make_unique<RankPrefixBuffer>(original_, rank);
  std::cerr.rdbuf(named_.get());
}

RankNamedErrors::~RankNamedErrors() {
  if (original_ == nullptr) return;
  std::cerr.flush();
  std::cerr.rdbuf(original_);
}

}  // namespace creditsim::mpi
