// The pop-up screen: VioPopUp and VioEndPopUp on the controlling terminal (/dev/tty).
//
// VioPopUp flushes standard output and error, switches the terminal to its alternate screen
// (ESC[?1049h), clears it and homes the cursor (ESC[H ESC[2J), and sets raw key mode: no echo, no
// canonical line editing, no CR-to-NL mapping (Enter reads as 0x0D), no flow-control keys. Output
// processing stays on, so "\n" still starts a new line, and Ctrl-C still raises SIGINT. The program
// then writes the pop-up's text to standard output as usual: when standard output is the terminal,
// the text shows on the pop-up screen. When it is not (redirected to a file or a pipe), the text
// goes there and the pop-up screen stays blank; no escape sequence is ever written to standard
// output, only to the terminal device.
//
// VioEndPopUp flushes standard output, puts back the terminal settings saved by VioPopUp and
// leaves the alternate screen (ESC[?1049l): the screen is given back as it was.
//
// If the process ends while the pop-up is up, the terminal is given back too: on exit() (an
// atexit hook) and on SIGINT, SIGTERM, SIGHUP and SIGQUIT (a handler that restores the terminal,
// puts back the previous disposition and raises the signal again, so the process still ends as the
// signal says). Signals the process ignores stay ignored. Ctrl-Z (SIGTSTP) is not handled.
//
// One pop-up at a time, for the whole process; video handle 0 is the only handle.
#pragma once

#include <cstdint>

namespace zolvane {

inline constexpr std::uint16_t kPopUpWait = 0x0001;         // wait until it can be shown
inline constexpr std::uint16_t kPopUpTransparent = 0x0002;  // accepted; the screen is always cleared

// True while a pop-up is up (for tests).
bool pop_up_is_up();

}  // namespace zolvane

// Shows the pop-up screen. *wait_flags: kPopUpWait and kPopUpTransparent (a pop-up can always be
// shown at once, so waiting never happens). Returns 0; 87 for a null pointer or unknown flag bits;
// 405 (kNoPopUpPossible) when the process has no controlling terminal; 406 when a pop-up is
// already up; 436 for a handle other than 0.
std::uint16_t VioPopUp(std::uint16_t* wait_flags, std::uint16_t vio_handle);

// Ends the pop-up and gives the screen back. Returns 0; 405 when no pop-up is up; 436 for a handle
// other than 0.
std::uint16_t VioEndPopUp(std::uint16_t vio_handle);
