#include "forwarded_stop.hpp"

#include <csignal>
#include <initializer_list>

namespace creditsim::mpi {
namespace {

// raise is async-signal-safe. While a run is going, SIGTERM's handler asks
// it to stop (and a second one ends the process, as a second SIGTERM does);
// otherwise SIGTERM's default action ends the process.
extern "C" void RaiseTerm(int) { std::raise(SIGTERM); }

}  // namespace

void TakeForwardedSignalsAsTerm() {
  struct sigaction action {};
  action.sa_handler = RaiseTerm;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGUSR1, SIGUSR2}) ::sigaction(signal, &action, nullptr);
}

}  // namespace creditsim::mpi
