/*
 * Wraps message lookup, stream output and segment allocation for the two programs. The reports are
 * built from show_message and print_err: a catalogue text goes to standard output, then the number
 * or name to standard error. A failed lookup costs only the text, as the report carries on with
 * its values.
 */
#include "transfer_common.h"

#include <cstdarg>
#include <cstdio>

#include "zolvane/messages.h"
#include "zolvane/segments.h"

namespace docxfer {

// Rows must follow the order of CallName, which indexes them. Seven characters and the zero fill
// the width exactly.
const char cpic_call_names[kCallNameCount][kCallNameWidth] = {
    "CMACCP ", "CMALLC ", "CMCFMD ", "CMDEAL ", "CMINIT ", "CMRCV  ", "CMSCT  ",
    "CMSDT  ", "CMSED  ", "CMSEND ", "CMSERR ", "CMSLD  ", "CMSMN  ", "CMSPLN ",
    "CMSRC  ", "CMSRT  ", "CMSSL  ", "CMSST  ", "CMSTPN ",
};

void print_out(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stdout, format, arguments);
  va_end(arguments);
}

void print_err(const char* format, ...) {
  // Standard output may be buffered, so without this a value could appear ahead of the message
  // that introduces it.
  std::fflush(stdout);
  std::va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
}

void show_message(const Program& program, std::uint16_t number) {
  static const char* const kNoInserts[1] = {nullptr};
  char text[kMessageBufferSize];
  std::uint16_t length = 0;
  const std::uint16_t rc =
      DosGetMessage(kNoInserts, 0, text, kMessageBufferSize, number, kMessageFile, &length);
  if (rc != 0) {
    print_err("%s", program.message_error_line);
    print_err("\nDosGetMessage return code = %04d, message number = %04d", rc, number);
    return;
  }
  std::fputs("\n", stdout);
  // Written by length and not as a format, so a percent sign in a text is harmless.
  std::fwrite(text, 1, length, stdout);
}

void report_os_error(const Program& program, std::uint16_t code) {
  show_message(program, msg::kOsCallFailed);
  print_err("%d", code);
}

void report_cpic_error(const Program& program, const char* call_name, CM_INT32 return_code) {
  show_message(program, msg::kCpicReturnCode);
  print_err("%08d\n", static_cast<int>(return_code));
  show_message(program, msg::kCpicVerb);
  print_err("%s\n", call_name);
}

std::uint16_t allocate_transfer_buffer(std::uint16_t size, TransferBuffer& buffer) {
  // Overwrites any selector already held, so release a buffer before reusing it here.
  buffer = TransferBuffer{};
  std::uint16_t selector = 0;
  const std::uint16_t rc = DosAllocSeg(size, &selector, 0);
  if (rc != 0) return rc;
  buffer.selector = selector;
  buffer.data = zolvane::segment_address(selector);
  buffer.size = size;
  return 0;
}

std::uint16_t release_transfer_buffer(TransferBuffer& buffer) {
  const std::uint16_t rc = DosFreeSeg(buffer.selector);
  // A failed release keeps the selector, so the buffer still names its segment.
  if (rc == 0) buffer = TransferBuffer{};
  return rc;
}

}  // namespace docxfer
