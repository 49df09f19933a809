// EndSignalHold: a signal that ends the program waits while the hold lives and acts when it ends.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "zolvane/end_signals.h"

namespace zolvane {
namespace {

// Runs the hold in a child process that signals itself, since the signal has to end the process.
// The pattern's closing $ demands that nothing is printed after the hold ends, and exit(0) makes a
// lost signal fail the test. A second test compares the signal mask before and after a hold.
TEST(EndSignalHoldDeathTest, ASignalWaitsForTheHoldToEnd) {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    EXPECT_EXIT(
        {
          {
            EndSignalHold hold;
            ::kill(::getpid(), signal_number);
            std::fprintf(stderr, "held through the signal\n");
          }
          std::fprintf(stderr, "still running after the hold\n");
          std::exit(0);
        },
        testing::KilledBySignal(signal_number), "held through the signal\n$");
  }
}

TEST(EndSignalHold, LeavesTheMaskAsItWas) {
  sigset_t before;
  sigset_t after;
  // A null set changes nothing and only reads the mask.
  pthread_sigmask(SIG_SETMASK, nullptr, &before);
  { EndSignalHold hold; }
  pthread_sigmask(SIG_SETMASK, nullptr, &after);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    EXPECT_EQ(sigismember(&after, signal_number), sigismember(&before, signal_number));
  }
}

}  // namespace
}  // namespace zolvane
