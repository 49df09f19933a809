// The main of NOTEPOST's unit tests. The receiver's pop-up takes over the controlling terminal,
// so the tests first give theirs up: each receiver then runs as one started by an attach manager
// with no console (VioPopUp answers 405), and a test that wants a terminal makes a pseudo-terminal
// of its own. Nobody running the tests in a terminal ever sees a pop-up or has to press Enter.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>

namespace {

void give_up_controlling_terminal() {
  const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY);
  if (tty < 0) return;  // none to give up
  if (::getsid(0) != ::getpid()) {
    ::ioctl(tty, TIOCNOTTY);  // a process that leads no session just leaves its terminal
  } else if (::fork() != 0) {
    // A session leader cannot leave its terminal without hanging up its session: the tests run
    // in a child in a new session instead, and this process passes on its exit status.
    ::close(tty);
    int status = 0;
    ::wait(&status);
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
  } else {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::setsid();
  }
  ::close(tty);
}

}  // namespace

int main(int argc, char** argv) {
  give_up_controlling_terminal();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
