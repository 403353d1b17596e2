// The C handle of a cancellation token, and what keeps it alive.
//
// A host may destroy its token while a run that was given it is still going
// (from that run's own progress callback, or from another thread), so the
// handle is reference counted: the host holds one reference from
// creditsim_cancel_token_create to creditsim_cancel_token_destroy, and each
// run that uses the token holds another from reading its options until it
// returns. The memory goes with the last reference. Destroying is not a
// cancellation: the run goes on checking the token, which keeps any request
// made before the destroy and can receive no other.
#pragma once

#include <atomic>
#include <cstdint>

#include "creditsim/creditsim.hpp"

struct creditsim_cancel_token {
  creditsim::CancelToken token;
  std::atomic<std::int32_t> references{1};  // the host's, and one per run using the token
};

namespace creditsim {

// Drops one reference, freeing the token with the last one. Null is ignored.
void ReleaseCancelToken(creditsim_cancel_token* handle) noexcept;

// A run's reference to a token (or to none), dropped when the run is over.
class CancelTokenReference {
 public:
  CancelTokenReference() = default;
  // Takes a reference to `handle` (which may be null).
  explicit CancelTokenReference(creditsim_cancel_token* handle) noexcept;
  ~CancelTokenReference() { ReleaseCancelToken(handle_); }
  CancelTokenReference(CancelTokenReference&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  CancelTokenReference& operator=(CancelTokenReference&& other) noexcept;
  CancelTokenReference(const CancelTokenReference&) = delete;
  CancelTokenReference& operator=(const CancelTokenReference&) = delete;

  // The token the run checks, or null.
  CancelToken* token() const noexcept { return handle_ == nullptr ? nullptr : &handle_->token; }

 private:
  creditsim_cancel_token* handle_ = nullptr;
};

}  // namespace creditsim
