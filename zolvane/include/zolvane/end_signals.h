// Holding the signals by which a program is ended from outside (SIGINT, SIGTERM, SIGHUP) across a
// step that must not be cut in two. While an EndSignalHold lives, those signals wait; when it ends,
// the process's signal mask is as it was before and a signal that came in the meantime acts as it
// would have at once (by default: it ends the process). Nothing else is held, and the hold does
// not shorten or interrupt any call made under it.
//
// One thread: the hold changes the mask of the calling thread, which is the program's only one.
#pragma once

#include <signal.h>

namespace zolvane {

class EndSignalHold {
 public:
  EndSignalHold();
  ~EndSignalHold();
  EndSignalHold(const EndSignalHold&) = delete;
  EndSignalHold& operator=(const EndSignalHold&) = delete;

 private:
  sigset_t previous_{};
};

}  // namespace zolvane
