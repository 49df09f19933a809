// The pop-up screen and the keyboard on the controlling terminal (video.h, keyboard.h). One
// process-wide pop-up state; the signal handler and the exit hook read it, so its fields are
// plain data and everything they call is async-signal-safe.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zolvane/keyboard.h"
#include "zolvane/return_codes.h"
#include "zolvane/video.h"

namespace zolvane {
namespace {

// Switches to the alternate screen, moves the cursor home and clears, so the normal screen stays
// intact underneath.
constexpr char kEnterAlternateScreen[] = "\x1b[?1049h\x1b[H\x1b[2J";
constexpr char kLeaveAlternateScreen[] = "\x1b[?1049l";
constexpr int kRestoringSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kSignalCount = sizeof kRestoringSignals / sizeof kRestoringSignals[0];

// The fields up and tty are separate because a signal can end pop-up mode while the descriptor
// stays open: up is then 0 and tty still valid until VioEndPopUp.
struct PopUpState {
  volatile sig_atomic_t up = 0;             // the terminal is in pop-up mode
  volatile sig_atomic_t ended_by_signal = 0;
  int tty = -1;                             // /dev/tty while a pop-up exists
  struct termios saved {};                  // the settings to give back
  // Both arrays are indexed in step with kRestoringSignals.
  struct sigaction previous[kSignalCount] {};
  bool installed[kSignalCount] = {};
  bool exit_hook = false;
};

PopUpState g_popup;

// Carries on after partial writes and interruptions, and gives up quietly on other errors, as its
// callers have no way to report them.
void write_all(int fd, const char* text, std::size_t length) {
  while (length > 0) {
    const ssize_t put = write(fd, text, length);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    text += put;
    length -= static_cast<std::size_t>(put);
  }
}

// Async-signal-safe.
void give_terminal_back() {
  tcsetattr(g_popup.tty, TCSANOW, &g_popup.saved);
  write_all(g_popup.tty, kLeaveAlternateScreen, sizeof kLeaveAlternateScreen - 1);
}

// Restores the terminal, puts the earlier disposition back and raises the signal again, so the
// process ends, or carries on, as it would have without the pop-up.
void on_ending_signal(int signal_number) {
  const int saved_errno = errno;
  if (g_popup.up) {
    give_terminal_back();
    // Cleared so that on_exit and VioEndPopUp do not restore the terminal a second time.
    g_popup.up = 0;
    g_popup.ended_by_signal = 1;
  }
  for (int i = 0; i < kSignalCount; ++i) {
    if (kRestoringSignals[i] == signal_number && g_popup.installed[i]) {
      // Must come before raise, or the signal would be delivered to this handler again.
      sigaction(signal_number, &g_popup.previous[i], nullptr);
      g_popup.installed[i] = false;
    }
  }
  // Blocked while this handler runs; delivered to the previous disposition on return.
  raise(signal_number);
  // Code that was interrupted and then resumes must find its own errno.
  errno = saved_errno;
}

void on_exit() {
  if (!g_popup.up) return;
  // Flushed while the pop-up is still showing, so that buffered pop-up output does not spill onto
  // the normal screen.
  std::fflush(stdout);
  give_terminal_back();
  g_popup.up = 0;
}

sigset_t restoring_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : kRestoringSignals) sigaddset(&set, signal_number);
  return set;
}

void install_handlers() {
  for (int i = 0; i < kSignalCount; ++i) {
    struct sigaction current {};
    sigaction(kRestoringSignals[i], nullptr, &current);
    // A signal that is being ignored stays ignored, as SIGHUP under nohup. sa_handler is
    // meaningful only without SA_SIGINFO, hence the second test.
    if (current.sa_handler == SIG_IGN && (current.sa_flags & SA_SIGINFO) == 0) continue;
    struct sigaction handler {};
    handler.sa_handler = on_ending_signal;
    // Blocks the other listed signals while the handler runs, so two of them cannot restore the
    // terminal at once.
    handler.sa_mask = restoring_signal_set();
    g_popup.previous[i] = current;
    g_popup.installed[i] = sigaction(kRestoringSignals[i], &handler, nullptr) == 0;
  }
}

void remove_handlers() {
  for (int i = 0; i < kSignalCount; ++i) {
    if (!g_popup.installed[i]) continue;
    sigaction(kRestoringSignals[i], &g_popup.previous[i], nullptr);
    g_popup.installed[i] = false;
  }
}

// Bytes arrive at once, without echo, and Enter arrives as CR because ICRNL is off. ISIG is left
// as it was, so if it was set, Ctrl-C still raises SIGINT and reaches on_ending_signal.
struct termios raw_keys(struct termios settings) {
  settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  settings.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
  // A read waits for one byte with no time limit.
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  return settings;
}

int open_terminal() { return open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); }

std::uint32_t milliseconds_now() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

// Reads one byte; 1 read, 0 nothing waiting (no-wait only), -1 the terminal is gone.
int read_key(int fd, bool wait, unsigned char* byte) {
  // With VMIN at 1 a read would block, so poll with a zero timeout asks first.
  if (!wait) {
    struct pollfd ready {fd, POLLIN, 0};
    int polled;
    do {
      polled = poll(&ready, 1, 0);
    } while (polled < 0 && errno == EINTR);
    if (polled == 0) return 0;
    // A hang-up reported without any input counts as a lost terminal.
    if (polled < 0 || (ready.revents & POLLIN) == 0) return -1;
  }
  for (;;) {
    const ssize_t got = read(fd, byte, 1);
    if (got == 1) return 1;
    if (got < 0 && errno == EINTR) continue;
    return -1;
  }
}

}  // namespace

bool pop_up_is_up() { return g_popup.up != 0; }

}  // namespace zolvane

std::uint16_t VioPopUp(std::uint16_t* wait_flags, std::uint16_t vio_handle) {
  using namespace zolvane;
  if (wait_flags == nullptr || (*wait_flags & ~(kPopUpWait | kPopUpTransparent)) != 0)
    return kInvalidParameter;
  if (vio_handle != 0) return kInvalidVioHandle;
  // The tty test also covers a pop-up that a signal has ended: it still needs VioEndPopUp before a
  // new one can start.
  if (g_popup.up || g_popup.tty >= 0) return kPopUpAlreadyUp;
  const int tty = open_terminal();
  if (tty < 0) return kNoPopUpPossible;
  struct termios saved {};
  if (tcgetattr(tty, &saved) != 0) {
    close(tty);
    return kNoPopUpPossible;
  }
  // Sends output written earlier to the normal screen before the switch.
  std::fflush(stdout);
  std::fflush(stderr);
  if (!g_popup.exit_hook) g_popup.exit_hook = std::atexit(on_exit) == 0;

  const sigset_t blocked = restoring_signal_set();
  sigset_t before;
  // Holds the restoring signals back until state, handlers and screen agree; otherwise the handler
  // could run halfway through the change. One that arrives meanwhile is delivered when the mask is
  // restored.
  sigprocmask(SIG_BLOCK, &blocked, &before);
  g_popup.tty = tty;
  g_popup.saved = saved;
  g_popup.ended_by_signal = 0;
  install_handlers();
  g_popup.up = 1;
  const struct termios raw = raw_keys(saved);
  // TCSAFLUSH discards keys typed before the pop-up appeared, so they cannot answer it.
  tcsetattr(tty, TCSAFLUSH, &raw);
  write_all(tty, kEnterAlternateScreen, sizeof kEnterAlternateScreen - 1);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  return kNoError;
}

std::uint16_t VioEndPopUp(std::uint16_t vio_handle) {
  using namespace zolvane;
  if (vio_handle != 0) return kInvalidVioHandle;
  if (g_popup.tty < 0) return kNoPopUpPossible;
  std::fflush(stdout);
  std::fflush(stderr);
  const sigset_t blocked = restoring_signal_set();
  sigset_t before;
  sigprocmask(SIG_BLOCK, &blocked, &before);
  // Skipped when a signal has already given the terminal back; the handlers and the descriptor are
  // still cleaned up.
  if (g_popup.up) give_terminal_back();
  g_popup.up = 0;
  remove_handlers();
  // The signals stay blocked until tty is -1, so the handler cannot use a closed descriptor.
  close(g_popup.tty);
  g_popup.tty = -1;
  sigprocmask(SIG_SETMASK, &before, nullptr);
  return kNoError;
}

// Also works without a pop-up: it then opens the terminal, sets raw mode for this one key and puts
// the settings back.
std::uint16_t KbdCharIn(zolvane::KeyInfo* key, std::uint16_t wait, std::uint16_t kbd_handle) {
  using namespace zolvane;
  if (key == nullptr || wait > kKbdNoWait) return kInvalidParameter;
  if (kbd_handle != 0) return kInvalidKbdHandle;

  const bool in_pop_up = g_popup.up && g_popup.tty >= 0;
  int fd = in_pop_up ? g_popup.tty : open_terminal();
  if (fd < 0) return kNoPopUpPossible;
  struct termios before {};
  if (!in_pop_up) {
    if (tcgetattr(fd, &before) != 0) {
      close(fd);
      return kNoPopUpPossible;
    }
    const struct termios raw = raw_keys(before);
    tcsetattr(fd, TCSANOW, &raw);
  }
  // Raw mode first, then the prompt: a key typed as soon as the prompt shows is read raw.
  std::fflush(stdout);
  unsigned char byte = 0;
  const int got = read_key(fd, wait == kKbdWait, &byte);
  if (!in_pop_up) {
    // Runs whatever read_key returned, before the error is reported, so a failed read does not
    // leave the terminal raw.
    tcsetattr(fd, TCSANOW, &before);
    close(fd);
  }
  if (got < 0) return kNoPopUpPossible;
  *key = KeyInfo{};
  key->time = milliseconds_now();
  // No key waiting is not an error: the caller gets kNoError with the time set and without
  // kKeyFinal being assigned.
  if (got == 0) return kNoError;
  // Many terminals send DEL (0x7F) for the Backspace key; it is reported as backspace, 0x08.
  key->char_code = byte == 0x7F ? 0x08 : byte;
  key->status = kKeyFinal;
  return kNoError;
}
