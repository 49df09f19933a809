// The keyboard: KbdCharIn reads one keystroke from the controlling terminal (/dev/tty).
//
// During a pop-up (video.h) the terminal is already in raw key mode. Outside one, KbdCharIn puts
// it in raw key mode for the one read and back afterwards, so a key is read without waiting for
// Enter and without echo. Standard output is flushed first, so a prompt written without a line
// end shows before the wait.
//
// A key is reported by its character code, as the terminal sends it: Enter is 0x0D, Escape 0x1B,
// Ctrl-letter 0x01-0x1A; the terminal's Backspace (0x7F) is reported as 0x08. Keys that the
// terminal sends as escape sequences (arrows, function keys) arrive one byte per call, starting
// with 0x1B. The scan code is always 0.
#pragma once

#include <cstdint>

namespace zolvane {

struct KeyInfo {
  std::uint8_t char_code = 0;
  std::uint8_t scan_code = 0;    // always 0
  std::uint8_t status = 0;       // kKeyFinal when a key was read, 0 when none (no-wait read)
  std::uint8_t nls_shift = 0;    // always 0
  std::uint16_t shift_state = 0; // always 0
  std::uint32_t time = 0;        // milliseconds since an arbitrary start (monotonic)
};

inline constexpr std::uint16_t kKbdWait = 0;
inline constexpr std::uint16_t kKbdNoWait = 1;
inline constexpr std::uint8_t kKeyFinal = 0x40;

}  // namespace zolvane

// Reads one key into *key. wait: kKbdWait blocks until a key comes; kKbdNoWait returns at once,
// with status 0 when no key is waiting. Returns 0; 87 for a null pointer or a wait value other
// than 0 and 1; 405 (kNoPopUpPossible) when there is no controlling terminal or it is gone (end of
// input, hang-up); 439 for a handle other than 0.
std::uint16_t KbdCharIn(zolvane::KeyInfo* key, std::uint16_t wait, std::uint16_t kbd_handle);
