// The pop-up and the keyboard in a real terminal: popup_probe runs on a pseudo-terminal as its
// controlling terminal, and the test types keys and reads the screen output.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zolvane/keyboard.h"
#include "zolvane/return_codes.h"
#include "zolvane/video.h"

namespace zolvane {
namespace {

// Drives the probe program as a user at a terminal would and checks what it leaves behind.
// ProbeOnTerminal forks the probe onto the slave side of a pseudo-terminal; the test types into
// the master side and collects all screen output in one growing string. Tests wait for a prompt,
// type a key or send a signal, wait for the exit, and then compare positions in the output and the
// terminal modes before and after. Cases that need no screen call the functions directly, in a
// forked child or in the test process.
constexpr char kEnter[] = "\x1b[?1049h";
// Private mode 1049 is the alternate screen of xterm-style terminals: h switches to it, l returns
// to the normal screen and its former content.
constexpr char kLeave[] = "\x1b[?1049l";
// An upper limit only; the waits return as soon as their condition is met.
constexpr auto kPatience = std::chrono::seconds(10);

// The probe on a pseudo-terminal. The test keeps the terminal's slave side open too, so that it
// can read the terminal settings after the probe is gone.
class ProbeOnTerminal {
 public:
  explicit ProbeOnTerminal(const char* mode = nullptr) {
    if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return;
    // Read before the fork, so the probe cannot have changed the settings yet.
    tcgetattr(slave_, &initial_);
    pid_ = fork();
    if (pid_ == 0) {
      // Only a session leader without a controlling terminal can acquire one, so setsid must come
      // before TIOCSCTTY.
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      dup2(slave_, 0);
      dup2(slave_, 1);
      dup2(slave_, 2);
      close(master_);
      close(slave_);
      if (mode) execl(ZOLVANE_POPUP_PROBE, ZOLVANE_POPUP_PROBE, mode, static_cast<char*>(nullptr));
      else execl(ZOLVANE_POPUP_PROBE, ZOLVANE_POPUP_PROBE, static_cast<char*>(nullptr));
      // Reached only if execl fails. _exit keeps the child from running the test program's exit
      // handlers or flushing its copied buffers.
      _exit(127);
    }
  }
  ~ProbeOnTerminal() {
    // Once the probe has been reaped its process id may belong to another process, so it must not
    // be signalled again.
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  const std::string& output() const { return output_; }
  const struct termios& initial() const { return initial_; }
  struct termios current() const {
    struct termios now {};
    tcgetattr(slave_, &now);
    return now;
  }

  void type(const std::string& keys) {
    const ssize_t put = write(master_, keys.data(), keys.size());
    EXPECT_EQ(put, static_cast<ssize_t>(keys.size()));
  }

  // Reads the screen output until needle has appeared (true) or the patience runs out.
  bool wait_for(const std::string& needle) {
    // The search covers all output so far, so a needle split over two reads is still found, and
    // one that appeared earlier matches at once.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (output_.find(needle) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      drain(50);
    }
    return true;
  }

  // Waits for the probe to end; the wait status, or -1 when it did not end in time.
  int wait_for_exit() {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    // Output is drained between the checks so that a probe blocked on a full terminal buffer can
    // go on and exit. One more drain after the exit picks up its last words.
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        drain(50);
        return status;
      }
      drain(20);
    }
    // With glibc, WIFEXITED and WIFSIGNALED are both false for -1, so the callers' assertions fail
    // on a timeout.
    return -1;
  }

  bool still_running() {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // This reaps the probe and drops its status, so wait_for_exit cannot report it afterwards.
      exited_ = true;
      return false;
    }
    return true;
  }

  // Reads whatever output comes within milliseconds.
  void drain(int milliseconds) {
    struct pollfd ready {master_, POLLIN, 0};
    if (poll(&ready, 1, milliseconds) <= 0) return;
    char buffer[4096];
    // One call makes one read of at most 4096 bytes; longer output needs further calls.
    const ssize_t got = read(master_, buffer, sizeof buffer);
    if (got > 0) output_.append(buffer, static_cast<std::size_t>(got));
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  struct termios initial_ {};
  std::string output_;
};

bool same_modes(const struct termios& a, const struct termios& b) {
  // Control characters are not compared here; the probe compares those itself before it prints
  // RESTORED.
  return a.c_lflag == b.c_lflag && a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag;
}

TEST(PopUp, EnterEndsItAndTheScreenIsGivenBack) {
  ProbeOnTerminal probe;
  ASSERT_TRUE(probe.started());
  ASSERT_TRUE(probe.wait_for("Press ENTER to continue.")) << probe.output();
  const std::string& out = probe.output();
  const std::size_t entered = out.find(kEnter);
  ASSERT_NE(entered, std::string::npos) << out;
  EXPECT_LT(out.find("BEFORE-POPUP"), entered);  // earlier output was flushed first
  EXPECT_NE(out.find("\x1b[H\x1b[2J", entered), std::string::npos);  // cleared, cursor home
  EXPECT_GT(out.find("POPUP-TEXT"), entered);
  // Read while the pop-up is still up. Line mode and echo must be off, and ICRNL too, or Enter
  // would arrive as 0x0A. Output processing stays on so that newlines still return to the left
  // margin.
  const struct termios raw = probe.current();
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u);
  EXPECT_EQ(raw.c_iflag & ICRNL, 0u);
  EXPECT_NE(raw.c_oflag & OPOST, 0u);

  // Another key does not end the pop-up.
  probe.type("x");
  ASSERT_TRUE(probe.wait_for("[key 78]")) << probe.output();
  // Gives a wrong ending time to show itself before the checks that nothing happened.
  probe.drain(200);
  EXPECT_TRUE(probe.still_running());
  EXPECT_EQ(probe.output().find(kLeave), std::string::npos);
  EXPECT_EQ(probe.output().find("[key 78]x"), std::string::npos);  // no echo

  // Enter, read as 0x0D, does.
  probe.type("\r");
  const int status = probe.wait_for_exit();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << probe.output();
  const std::string& all = probe.output();
  const std::size_t enter_key = all.find("[key 0D]");
  ASSERT_NE(enter_key, std::string::npos) << all;
  // Searched from the key onwards, which proves that the screen was left after Enter was read.
  const std::size_t left = all.find(kLeave, enter_key);
  ASSERT_NE(left, std::string::npos) << all;
  EXPECT_GT(all.find("RESTORED yes"), left) << all;
  EXPECT_TRUE(same_modes(probe.current(), probe.initial()));
}

TEST(PopUp, TerminalIsGivenBackWhenASignalEndsTheProcess) {
  for (int signal_number : {SIGTERM, SIGINT}) {
    ProbeOnTerminal probe;
    ASSERT_TRUE(probe.started());
    ASSERT_TRUE(probe.wait_for("Press ENTER to continue.")) << probe.output();
    kill(probe.pid(), signal_number);
    const int status = probe.wait_for_exit();
    // The process must die of the signal itself; restoring the terminal and then exiting normally
    // would fail here.
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), signal_number);
    EXPECT_NE(probe.output().find(kLeave, probe.output().find(kEnter)), std::string::npos);
    EXPECT_TRUE(same_modes(probe.current(), probe.initial()));
  }
}

TEST(PopUp, CtrlCOnTheTerminalEndsItAndGivesTheScreenBack) {
  ProbeOnTerminal probe;
  ASSERT_TRUE(probe.started());
  ASSERT_TRUE(probe.wait_for("Press ENTER to continue.")) << probe.output();
  // Typed, not sent with kill: the terminal turns this byte into SIGINT only while ISIG is on, and
  // only for processes it controls.
  probe.type("\x03");
  const int status = probe.wait_for_exit();
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  EXPECT_NE(probe.output().find(kLeave), std::string::npos);
  EXPECT_TRUE(same_modes(probe.current(), probe.initial()));
}

TEST(Keyboard, ReadsOneKeyOutsideAPopUpWithoutEnter) {
  ProbeOnTerminal probe("key");
  ASSERT_TRUE(probe.started());
  ASSERT_TRUE(probe.wait_for("Press a key:")) << probe.output();
  // The key sends DEL (0x7F), and the probe must report it as backspace, 0x08.
  probe.type("\x7f");
  const int status = probe.wait_for_exit();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(probe.output().find("[key 08 status 40] RESTORED yes"), std::string::npos)
      << probe.output();
  EXPECT_EQ(probe.output().find(kEnter), std::string::npos);
}

// Runs the calls in a child without a controlling terminal and returns their codes.
std::vector<std::uint16_t> codes_without_terminal() {
  int channel[2];
  if (pipe(channel) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    setsid();  // a new session has no controlling terminal
    std::uint16_t wait = kPopUpWait;
    KeyInfo key;
    // A braced list is evaluated from left to right, so the calls run in the order written.
    const std::uint16_t codes[] = {VioPopUp(&wait, 0), KbdCharIn(&key, kKbdWait, 0),
                                   VioEndPopUp(0)};
    const ssize_t ignored = write(channel[1], codes, sizeof codes);
    (void)ignored;
    _exit(0);
  }
  // Without this the parent would hold a write end itself, and the read would hang if the child
  // died before writing.
  close(channel[1]);
  std::vector<std::uint16_t> codes(3, 0xFFFF);
  const ssize_t got = read(channel[0], codes.data(), 3 * sizeof(std::uint16_t));
  close(channel[0]);
  waitpid(child, nullptr, 0);
  // A short read gives an empty list, which cannot equal the three expected codes, so the test
  // fails.
  if (got != 3 * static_cast<ssize_t>(sizeof(std::uint16_t))) return {};
  return codes;
}

TEST(PopUp, WithoutATerminalEveryCallSaysSo) {
  EXPECT_EQ(codes_without_terminal(),
            (std::vector<std::uint16_t>{kNoPopUpPossible, kNoPopUpPossible, kNoPopUpPossible}));
}

TEST(PopUp, ParametersAreChecked) {
  std::uint16_t wait = kPopUpWait;
  std::uint16_t bad_flags = 0x0004;
  EXPECT_EQ(VioPopUp(nullptr, 0), kInvalidParameter);
  EXPECT_EQ(VioPopUp(&bad_flags, 0), kInvalidParameter);
  EXPECT_EQ(VioPopUp(&wait, 1), kInvalidVioHandle);
  EXPECT_EQ(VioEndPopUp(1), kInvalidVioHandle);
  EXPECT_EQ(VioEndPopUp(0), kNoPopUpPossible);
  KeyInfo key;
  EXPECT_EQ(KbdCharIn(nullptr, kKbdWait, 0), kInvalidParameter);
  EXPECT_EQ(KbdCharIn(&key, 2, 0), kInvalidParameter);
  EXPECT_EQ(KbdCharIn(&key, kKbdWait, 1), kInvalidKbdHandle);
  // None of the refused calls may leave a pop-up marked as shown.
  EXPECT_FALSE(pop_up_is_up());
}

}  // namespace
}  // namespace zolvane
