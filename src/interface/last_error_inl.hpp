// Template part of last_error.hpp.
#pragma once

#include <new>

#include "creditsim/creditsim.hpp"
#include "interface/public_types.hpp"

namespace creditsim {

template <class Body>
int GuardedCall(Body&& body) noexcept {
  try {
    const int status = body();
    // Cleared after the body: a refused call made from a progress callback
    // during this one must not leave its message behind a success.
    ClearLastError();
    return status;
  } catch (const Error& e) {
    SetLastError(e.what());
    return e.status();
  } catch (const RunError& e) {
    SetLastError(e.what());
    return PublicStatus(e.kind());
  } catch (const std::bad_alloc&) {
    SetLastError("out of memory (an allocation without a size on record)");
    return CREDITSIM_ERROR_INTERNAL;
  } catch (const std::exception& e) {
    SetLastError(std::string("internal error: ") + e.what());
    return CREDITSIM_ERROR_INTERNAL;
  } catch (...) {
    SetLastError("internal error");
    return CREDITSIM_ERROR_INTERNAL;
  }
}

}  // namespace creditsim
