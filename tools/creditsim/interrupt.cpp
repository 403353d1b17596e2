#include "interrupt.hpp"

#include <csignal>

#include "exit_codes.hpp"

namespace creditsim::cli {
namespace {

constexpr int kHandledSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Everything the handler touches: two pointers set before it is installed,
// lock-free atomic stores behind them, and a sig_atomic_t. Nothing here
// allocates, locks or does I/O, so it is safe inside a signal handler.
CancelToken* activeToken = nullptr;
creditsim_cancel_token* activeCToken = nullptr;
volatile std::sig_atomic_t receivedSignal = 0;

extern "C" void OnStopSignal(int signal) {
  receivedSignal = signal;
  if (activeToken != nullptr) activeToken->Request();
  if (activeCToken != nullptr) creditsim_cancel_token_request(activeCToken);
  // SA_RESETHAND has already restored the default action for this signal,
  // so a second one ends the process.
}

void InstallHandlers() {
  receivedSignal = 0;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (const int signal : kHandledSignals) ::sigaction(signal, &action, nullptr);
}

}  // namespace

InterruptCancels::InterruptCancels(CancelToken& token) {
  activeToken = &token;
  InstallHandlers();
}

InterruptCancels::InterruptCancels(creditsim_cancel_token* token) {
  activeCToken = token;
  InstallHandlers();
}

InterruptCancels::~InterruptCancels() {
  for (const int signal : kHandledSignals) std::signal(signal, SIG_DFL);
  activeToken = nullptr;
  activeCToken = nullptr;
}

int CancelledExitCode() {
  const int signal = receivedSignal;
  return signal != 0 ? 128 + signal : kExitCancelled;
}

}  // namespace creditsim::cli
