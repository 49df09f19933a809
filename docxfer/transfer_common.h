// What DOCFETCH and DOCVAULT share: the numbers of the APC.MSG catalogue, the table of CPI-C call
// names their reports use, the routines that show messages and report failed calls, and the
// transfer buffer.
//
// The catalogue's texts live in APC.txt, bound into each program by the build (docxfer_catalogue);
// this unit only asks DosGetMessage for them. It never ends the process: routines that fail
// return codes, and each program decides how it ends (common/ending.h). Output goes through
// print_out and print_err, so that what a report writes on the two streams stays in order when
// both reach one file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/ending.h"
#include "tavrin/cpic/values.h"

namespace docxfer {

// What a step of either program gives back: nothing when the program goes on, or the code it
// ends with, everything about the failure already shown (and, in DOCVAULT, logged).
using common::Ending;
using common::kGoOn;

inline constexpr char kMessageFile[] = "APC.MSG";
inline constexpr std::uint16_t kMessageBufferSize = 100;

// Message numbers of APC.MSG.
namespace msg {
inline constexpr std::uint16_t kServerProgram = 1;
inline constexpr std::uint16_t kRequesterProgram = 2;
inline constexpr std::uint16_t kFunctionComplete = 3;
inline constexpr std::uint16_t kOsCodeLogged = 4;       // insert: the code in four characters
inline constexpr std::uint16_t kBytesSent = 5;
inline constexpr std::uint16_t kBytesReceived = 6;
inline constexpr std::uint16_t kOsCallFailed = 7;
inline constexpr std::uint16_t kUnableToOpen = 8;
inline constexpr std::uint16_t kFileNotFound = 9;
inline constexpr std::uint16_t kUnexpectedData = 10;
inline constexpr std::uint16_t kDataNotComplete = 11;
inline constexpr std::uint16_t kNoPermissionToSend = 12;
inline constexpr std::uint16_t kVerbOpcode = 13;        // in the catalogue, issued by neither
inline constexpr std::uint16_t kCpicErrorLogged = 14;   // inserts: call name, return code
inline constexpr std::uint16_t kCpicReturnCode = 15;
inline constexpr std::uint16_t kCpicVerb = 16;
inline constexpr std::uint16_t kCminitFailed = 17;      // in the catalogue, issued by neither
}  // namespace msg

// cpic_call_names: each call name blank-filled to 7 characters and zero-terminated. A report
// names the failed call by its entry, cpic_call_names[kCmrcv] and so on.
inline constexpr std::size_t kCallNameWidth = 8;
enum CallName : std::size_t {
  kCmaccp, kCmallc, kCmcfmd, kCmdeal, kCminit, kCmrcv, kCmsct, kCmsdt, kCmsed, kCmsend,
  kCmserr, kCmsld, kCmsmn, kCmspln, kCmsrc, kCmsrt, kCmssl, kCmsst, kCmstpn, kCallNameCount
};
extern const char cpic_call_names[kCallNameCount][kCallNameWidth];

// The program-wide items the shared routines need.
struct Program {
  // The first line show_message writes on standard error when a message cannot be fetched.
  const char* message_error_line;
};

// printf to standard output; printf to standard error after flushing standard output.
void print_out(const char* format, ...) __attribute__((format(printf, 1, 2)));
void print_err(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Prints "\n" and the message's text on standard output. When DosGetMessage fails, writes the
// program's error line and "\nDosGetMessage return code = NNNN, message number = NNNN" on
// standard error instead, and returns all the same.
void show_message(const Program& program, std::uint16_t number);

// Message 7, then the code with "%d" on standard error.
void report_os_error(const Program& program, std::uint16_t code);

// Messages 15 and 16 with the return code ("%08d\n") and the call-name entry ("%s\n") on standard
// error. Returns; the caller ends the program.
void report_cpic_error(const Program& program, const char* call_name, CM_INT32 return_code);

// A transfer buffer: a segment from DosAllocSeg, used from offset 0. The program owns it and
// gives it back with release_transfer_buffer.
struct TransferBuffer {
  std::uint16_t selector = 0;
  std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

// Obtains a buffer of size bytes. Returns 0, or DosAllocSeg's code with the buffer left empty.
std::uint16_t allocate_transfer_buffer(std::uint16_t size, TransferBuffer& buffer);
// DosFreeSeg of the buffer; returns its code.
std::uint16_t release_transfer_buffer(TransferBuffer& buffer);

}  // namespace docxfer
