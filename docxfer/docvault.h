// DOCVAULT's logic: the transaction program that serves one DOCFETCH request per run. It accepts
// the conversation the attach manager started it for, takes the file name from the request
// record, sends the file as data records of up to 31920 bytes with a running byte count, and
// deallocates at the conversation's sync level (confirm), so that the requester's confirmation
// ends the run. Its failures are shown and also written to the node's message log (ACSSVC, the
// message-log verb) as messages of APC.MSG.
//
// Files are served from under the serve root only (common/served_path.h: TAVRIN_SERVE_ROOT, else
// the working folder); a name that resolves outside it is answered as a missing file (110).
//
// Only a missing file and a failed read are told to the requester (CMSED, CMSERR); after any
// other failure the requester learns of the end from its own next call. Each step returns an
// Ending: nothing to go on, or the code the program ends with (already shown and logged).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tavrin/cpic/values.h"
#include "transfer_common.h"

namespace docvault {

using docxfer::Ending;
using docxfer::kGoOn;

inline constexpr char kMessageErrorLine[] =
    "\nCPI-C Sample Program Error: Unable to process message file";
inline constexpr char kOriginName[] = "DOCVAULT";  // the origin of its message-log entries
inline constexpr char kMessageFileId[] = "APC";
inline constexpr std::uint8_t kLogAction = 1;      // the action DOCVAULT's entries carry

// Insert blocks of the message-log entries. Message 4: the platform code right-aligned in four
// characters and a zero byte (a five-digit code takes one byte more). Message 14: the call-name
// entry in 8 bytes, then the CPI-C return code in decimal and a zero byte; the block is 17 bytes,
// longer only for a code of more than 8 characters.
inline constexpr std::uint16_t kOsCodeInsertLength = 5;
inline constexpr std::size_t kOsCodeInsertRoom = 6;
inline constexpr std::size_t kCpicCodeInsertAt = docxfer::kCallNameWidth;
inline constexpr std::uint16_t kCpicInsertLength = 17;
inline constexpr std::size_t kCpicInsertRoom = kCpicCodeInsertAt + 12;

struct Docvault {
  docxfer::Program program{kMessageErrorLine};
  docxfer::TransferBuffer buffer;  // the request record, then each data record
  unsigned char conversation_id[kConversationIdWidth] = {};
  std::string root;                // the canonical serve root; empty serves nothing
  std::string file_name;           // taken from the request record
  std::uint16_t file = 0;          // DosOpen handle, from open_file on
  unsigned long total = 0;         // bytes read from the file
};

// The whole run, serving from under the root that the setting (TAVRIN_SERVE_ROOT's value, or null)
// names.
long run_docvault(const char* serve_root_setting);

// The steps, in the order they run.
Ending accept_conversation(Docvault& program);
Ending receive_request(Docvault& program);
// The file name of a request record of which received_length bytes arrived: the bytes from
// offset 1 up to the first zero byte, or up to the end of what arrived when it holds no zero byte
// (the 260-character filespec). The count byte is not used; the length is held to
// 0..buffer_size, so nothing past the received bytes or the buffer is ever read.
std::string request_file_name(const std::uint8_t* record, CM_INT32 received_length,
                              std::size_t buffer_size);
// Opens the named file under the root, read-only, others denied write. A name outside the root
// fails as a missing file does: the error indication to the requester, and 110 shown and logged.
Ending open_file(Docvault& program);
Ending send_file(Docvault& program);
Ending end_conversation(Docvault& program);
long finish(Docvault& program);

// CMSED with error direction send error, then CMSERR; their codes are not looked at.
void send_error_indication(Docvault& program);

// Records a message of APC.MSG in the node's message log, with insert_length bytes of inserts
// (nullptr and 0 for none). A refusal is reported on standard error; returns in any case.
void log_message(std::uint16_t number, std::uint16_t insert_length, std::uint8_t* inserts);
// Report, log message 4 or 14, and give the code to end with.
long fail_os_call(Docvault& program, std::uint16_t code);
long fail_cpic_call(Docvault& program, const char* call_name, CM_INT32 return_code);

}  // namespace docvault
