/*
 * Prints numbered catalogue texts and the values that belong to them for the program's error
 * reports. show_message fetches and prints one text, and the two report functions call it and then
 * print a value after it. report_verb_error also sorts the primary code into an Ending, which
 * tells the caller whether to go on.
 */
#include "messages.h"

#include <array>
#include <cstdio>

#include "apx_messages.h"
#include "tavrin/return_codes.h"
#include "zolvane/messages.h"

namespace pulldoc {

void show_message(std::uint16_t number) {
  // The extra byte holds the closing zero: a text of the full 100 bytes puts it at text[100].
  std::array<char, apx::kTextBufferSize + 1> text{};
  std::uint16_t length = 0;
  const std::uint16_t code = DosGetMessage(nullptr, 0, text.data(), apx::kTextBufferSize,
                                           number, apx::kFileName, &length);
  if (code == 0) {
    text[length] = '\0';
    std::printf("\n%s", text.data());
    return;
  }
  std::fflush(stdout);  // keeps the two streams in program order on a terminal
  std::fprintf(stderr, "\nAPPC Sample Program Error: Unable to process message file");
  std::fprintf(stderr, "\nDosGetMessage return code = %04d, message number = %04d",
               static_cast<int>(code), static_cast<int>(number));
}

void report_os_error(std::uint16_t return_code) {
  show_message(apx::kOsError);
  // The text went to stdout and the number goes to stderr, so without the flush the number could
  // appear first.
  std::fflush(stdout);
  std::fprintf(stderr, "%d", static_cast<int>(return_code));
}

Ending report_verb_error(std::uint16_t opcode, std::uint16_t primary_rc,
                         std::uint32_t secondary_rc, std::uint32_t sense_data) {
  show_message(apx::kPrimaryRc);
  std::printf("%04X", static_cast<unsigned>(primary_rc));
  show_message(apx::kSecondaryRc);
  std::printf("%08lX", static_cast<unsigned long>(secondary_rc));
  show_message(apx::kVerbOpcode);
  std::printf("%04X", static_cast<unsigned>(opcode));
  // A zero sense_data prints nothing, so a caller without one can pass 0.
  if (sense_data != 0) {
    show_message(apx::kSenseData);
    std::printf("%08lX", static_cast<unsigned long>(sense_data));
  }

  switch (primary_rc) {
    case tavrin::rc::kNotStarted:
      std::printf("\n\tTavrin is not started\n");
      return common::kExitServiceUnusable;
    case tavrin::rc::kNotLoaded:
      std::printf("\n\tEither the Tavrin is not started\n");
      std::printf("\tor APPC is not loaded.\n");
      return common::kExitServiceUnusable;
    case tavrin::rc::kAppcAbended:
      std::printf("\n\tAPPC has ABENDED.\n");
      return common::kExitServiceUnusable;
    default:
      return common::kGoOn;
  }
}

}  // namespace pulldoc
