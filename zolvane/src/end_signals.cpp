// EndSignalHold on the POSIX signal mask.
#include "zolvane/end_signals.h"

namespace zolvane {

EndSignalHold::EndSignalHold() {
  sigset_t held;
  sigemptyset(&held);
  sigaddset(&held, SIGINT);
  sigaddset(&held, SIGTERM);
  sigaddset(&held, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &held, &previous_);
}

EndSignalHold::~EndSignalHold() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace zolvane
