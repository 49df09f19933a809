// A tiny program for popup_test.cpp, run on a pseudo-terminal: it shows the pop-up as NOTEPOST's
// receiver does, writes text, reads keys until Enter, ends the pop-up, and says whether the
// terminal settings came back. Exit code: 0, or the Zolvane code of the call that failed.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "zolvane/keyboard.h"
#include "zolvane/video.h"

// "key": one KbdCharIn outside any pop-up, then the same check of the settings.
int read_one_key(const struct termios& before) {
  std::printf("Press a key:");
  zolvane::KeyInfo key;
  const std::uint16_t rc = KbdCharIn(&key, zolvane::kKbdWait, 0);
  if (rc != 0) return rc;
  struct termios after {};
  tcgetattr(STDIN_FILENO, &after);
  std::printf("[key %02X status %02X] RESTORED %s\n", key.char_code, key.status,
              before.c_lflag == after.c_lflag && before.c_iflag == after.c_iflag ? "yes" : "no");
  return 0;
}

int main(int argc, char** argv) {
  struct termios before {};
  tcgetattr(STDIN_FILENO, &before);
  if (argc > 1 && std::strcmp(argv[1], "key") == 0) return read_one_key(before);
  std::printf("BEFORE-POPUP\n");  // buffered: must show before the pop-up, not inside it
  std::uint16_t wait = zolvane::kPopUpWait;
  std::uint16_t rc = VioPopUp(&wait, 0);
  if (rc != 0) {
    std::fprintf(stderr, "VioPopUp rc=%u\n", rc);
    return rc;
  }
  std::printf("Message from: LU2 on 1/2/24 at 10:00:00\n\nPOPUP-TEXT");
  std::printf("\n\nPress ENTER to continue.");
  for (;;) {
    zolvane::KeyInfo key;
    rc = KbdCharIn(&key, zolvane::kKbdWait, 0);
    if (rc != 0) return rc;
    std::printf("[key %02X]", key.char_code);
    if (key.char_code == 0x0D) break;
  }
  rc = VioEndPopUp(0);
  if (rc != 0) return rc;
  struct termios after {};
  tcgetattr(STDIN_FILENO, &after);
  const bool same = before.c_lflag == after.c_lflag && before.c_iflag == after.c_iflag &&
                    std::memcmp(before.c_cc, after.c_cc, sizeof before.c_cc) == 0;
  std::printf("RESTORED %s\n", same ? "yes" : "no");
  return 0;
}
