// The failures of a run below the interface: a refused option or an
// internal fault (such as memory running out), with a message for the host.
// The interface turns them into the public status codes.
#pragma once

#include <stdexcept>
#include <string>

namespace creditsim {

enum class RunErrorKind { BadOption, Internal };

class RunError : public std::runtime_error {
 public:
  RunError(RunErrorKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  RunErrorKind kind() const { return kind_; }

 private:
  RunErrorKind kind_;
};

}  // namespace creditsim
