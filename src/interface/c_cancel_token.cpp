#include "interface/c_cancel_token.hpp"

#include <utility>

namespace creditsim {

void ReleaseCancelToken(creditsim_cancel_token* handle) noexcept {
  // The last reference may be dropped on another thread than a request or
  // check: acquire-release orders every earlier use before the delete.
  if (handle != nullptr && handle->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete handle;
}

CancelTokenReference::CancelTokenReference(creditsim_cancel_token* handle) noexcept : handle_(handle) {
  // The caller holds a reference already (the host's), so the count cannot
  // reach zero here; no ordering is needed to take another.
  if (handle_ != nullptr) handle_->references.fetch_add(1, std::memory_order_relaxed);
}

CancelTokenReference& CancelTokenReference::operator=(CancelTokenReference&& other) noexcept {
  if (this != &other) {
    ReleaseCancelToken(std::exchange(handle_, std::exchange(other.handle_, nullptr)));
  }
  return *this;
}

}  // namespace creditsim
