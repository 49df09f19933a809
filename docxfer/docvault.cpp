/*
 * Serves one file per run. run_docvault sets the serve root, allocates the buffer and calls the
 * steps in order on a shared Docvault: accept, take the request, open, send, deallocate. The
 * buffer holds the request record first and the file's data later, so the name is copied out of it
 * early. Failed system and CPI-C calls go through fail_os_call and fail_cpic_call, which show the
 * error, log it with log_message and return the code that ends the run; receive_request logs its
 * own two refusals and ends with 11 or 12.
 */
#include "docvault.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "common/issue_verb.h"
#include "common/served_path.h"
#include "tavrin/blocks/log_message.h"
#include "tavrin/byte_order.h"
#include "tavrin/cpic/direct.h"
#include "tavrin/entries.h"
#include "tavrin/opcodes.h"
#include "tavrin/vcb_header.h"
#include "transfer_records.h"
#include "zolvane/far_ptr.h"
#include "zolvane/files.h"
#include "zolvane/return_codes.h"

namespace docvault {
namespace {

namespace cm = cpic::direct;
using docxfer::cpic_call_names;
using docxfer::print_err;
using docxfer::print_out;
using docxfer::show_message;

// The initial values matter because receive ignores the return code: a CMRCV that stores nothing
// reads as no data and no status, which receive_request refuses.
struct Received {
  CM_INT32 data_received = CM_NO_DATA_RECEIVED;
  CM_INT32 received_length = 0;
  CM_INT32 status_received = CM_NO_STATUS_RECEIVED;
};

// CMRCV of up to a whole buffer. Its code is not looked at: the server goes by what it received.
Received receive(Docvault& program) {
  const CM_INT32 requested_length = static_cast<CM_INT32>(program.buffer.size);
  Received received;
  CM_INT32 request_to_send = 0;
  CM_INT32 rc = CM_OK;
  cm::CMRCV(program.conversation_id, program.buffer.data, &requested_length,
            &received.data_received, &received.received_length, &received.status_received,
            &request_to_send, &rc);
  return received;
}

// A set call with one integer whose failure ends the program.
template <class SetCall>
Ending set_value(Docvault& program, SetCall call, docxfer::CallName name, CM_INT32 value) {
  CM_INT32 rc = CM_OK;
  call(program.conversation_id, &value, &rc);
  return rc == CM_OK ? kGoOn : Ending(fail_cpic_call(program, cpic_call_names[name], rc));
}

}  // namespace

void log_message(std::uint16_t number, std::uint16_t insert_length, std::uint8_t* inserts) {
  namespace lm = tavrin::log_message;
  // The block mixes byte orders: the opcode is stored big-endian, the message number and insert
  // length little-endian. Fields not set here stay zero.
  std::uint8_t block[lm::kSize] = {};
  tavrin::put_be16(block + tavrin::vcb::kOpcode, tavrin::op::kLogMessage);
  tavrin::put_le16(block + lm::kMessageNumber, number);
  std::memcpy(block + lm::kOrigin, kOriginName, lm::kOriginWidth);
  std::memcpy(block + lm::kMessageFile, kMessageFileId, lm::kMessageFileWidth);
  block[lm::kAction] = kLogAction;
  tavrin::put_le16(block + lm::kInsertLength, insert_length);

  // The block holds only a far pointer to the inserts, so insert_pointer is kept in function scope
  // and still exists during the call. Null inserts are given length 0, whatever insert_length
  // says.
  const common::CallPointer insert_pointer(inserts, inserts != nullptr ? insert_length : 0);
  zolvane::put_far_ptr(block + lm::kInsertPointer, insert_pointer.get());

  // An insert block that could not be given a far pointer is a refusal too: the entry is not
  // called. So is a block that could not be given one (call_entry's parameter check).
  const bool inserts_unaddressable = insert_length > 0 && insert_pointer.is_null();
  // A message without inserts has length 0, so its null pointer does not count as a refusal.
  if (inserts_unaddressable || common::call_entry(ACSSVC, block, sizeof block).primary_rc != 0) {
    print_err("\nCPI-C Sample Program Error: Unable to log message number %04d", number);
  }
}

long fail_os_call(Docvault& program, std::uint16_t code) {
  docxfer::report_os_error(program.program, code);
  char inserts[kOsCodeInsertRoom] = {};
  // The width of four gives 110 a leading blank, which with the zero byte makes 5 bytes. The
  // largest code, 65535, needs 5 + 1 = 6, exactly kOsCodeInsertRoom.
  const int length = std::snprintf(inserts, sizeof inserts, "%4d", code);
  const auto insert_length =
      static_cast<std::uint16_t>(std::max<int>(kOsCodeInsertLength, length + 1));
  log_message(docxfer::msg::kOsCodeLogged, insert_length,
              reinterpret_cast<std::uint8_t*>(inserts));
  return code;
}

long fail_cpic_call(Docvault& program, const char* call_name, CM_INT32 return_code) {
  docxfer::report_cpic_error(program.program, call_name, return_code);
  char inserts[kCpicInsertRoom] = {};
  // At most seven characters are taken, so the eight-byte name field keeps a zero at its end.
  const std::size_t name_length = ::strnlen(call_name, docxfer::kCallNameWidth - 1);
  std::memcpy(inserts, call_name, name_length);  // the rest of the 8 bytes stays zero
  const int length = std::snprintf(inserts + kCpicCodeInsertAt, sizeof inserts - kCpicCodeInsertAt,
                                   "%ld", static_cast<long>(return_code));
  // Code 20 needs 8 + 2 + 1 = 11 bytes and is raised to 17, the surplus being zeros. The longest
  // code, -2147483648, needs 8 + 11 + 1 = 20, the whole of kCpicInsertRoom.
  const auto insert_length = static_cast<std::uint16_t>(
      std::max<std::size_t>(kCpicInsertLength, kCpicCodeInsertAt + length + 1));
  log_message(docxfer::msg::kCpicErrorLogged, insert_length,
              reinterpret_cast<std::uint8_t*>(inserts));
  return return_code;
}

void send_error_indication(Docvault& program) {
  CM_INT32 rc = CM_OK;
  const CM_INT32 direction = CM_SEND_ERROR;
  // The direction must be set before CMSERR, which reports the error according to it. DOCFETCH
  // sees the result as CM_PROGRAM_ERROR_NO_TRUNC on its receive.
  cm::CMSED(program.conversation_id, &direction, &rc);
  CM_INT32 request_to_send = 0;
  cm::CMSERR(program.conversation_id, &request_to_send, &rc);
}

Ending accept_conversation(Docvault& program) {
  CM_INT32 rc = CM_OK;
  cm::CMACCP(program.conversation_id, &rc);
  if (rc != CM_OK) return fail_cpic_call(program, cpic_call_names[docxfer::kCmaccp], rc);
  // Set once here, the receive type holds for both receives that receive_request may issue.
  return set_value(program, cm::CMSRT, docxfer::kCmsrt, CM_RECEIVE_AND_WAIT);
}

std::string request_file_name(const std::uint8_t* record, CM_INT32 received_length,
                              std::size_t buffer_size) {
  namespace rr = docxfer::request_record;
  // A negative length becomes 0 before the cast; cast directly, it would turn into a huge size and
  // pass as a full buffer.
  const std::size_t received =
      std::min(static_cast<std::size_t>(std::max<CM_INT32>(received_length, 0)), buffer_size);
  // Nothing, or the count byte alone, leaves no name, so the result is empty.
  if (received <= rr::kFilespec) return {};
  const auto* begin = reinterpret_cast<const char*>(record + rr::kFilespec);
  const auto* end = reinterpret_cast<const char*>(record + received);
  // For "a.txt" the name fills offsets 1 to 5 and the search stops at the zero byte at offset 6.
  // Without a zero byte it stops at the end of the received bytes.
  return std::string(begin, std::find(begin, end, '\0'));
}

Ending receive_request(Docvault& program) {
  const Received request = receive(program);
  // The record must arrive whole in one receive; a partial one is refused, not pieced together.
  if (request.data_received != CM_COMPLETE_DATA_RECEIVED) {
    log_message(docxfer::msg::kDataNotComplete, 0, nullptr);
    return 11;
  }
  // The name is taken now: a second receive would reuse the buffer.
  program.file_name =
      request_file_name(program.buffer.data, request.received_length, program.buffer.size);
  // Permission to send may come with the record or on its own, so one further receive is made
  // before giving up with 12.
  if (request.status_received == CM_SEND_RECEIVED) return kGoOn;
  if (receive(program).status_received == CM_SEND_RECEIVED) return kGoOn;
  log_message(docxfer::msg::kNoPermissionToSend, 0, nullptr);
  return 12;
}

Ending open_file(Docvault& program) {
  const std::optional<std::string> path = common::served_path(program.root, program.file_name);
  std::uint16_t action = 0;
  // When the name resolves to no served path, DosOpen is not called and kOpenFailed stands in, so
  // both cases take the same way below.
  const std::uint16_t rc =
      path ? DosOpen(path->c_str(), &program.file, &action, 0, 0,
                     zolvane::kOpenIfExistsOpen | zolvane::kOpenIfMissingFail,
                     zolvane::kAccessRead | zolvane::kShareDenyWrite, 0)
           : zolvane::kOpenFailed;
  if (rc == 0) return kGoOn;
  if (rc == zolvane::kOpenFailed) send_error_indication(program);
  return fail_os_call(program, rc);
}

Ending send_file(Docvault& program) {
  show_message(program.program, docxfer::msg::kBytesSent);
  for (;;) {
    std::uint16_t count = 0;
    const std::uint16_t read_rc = DosRead(program.file, program.buffer.data,
                                          static_cast<std::uint16_t>(program.buffer.size), &count);
    // The requester is told before the error is shown and logged, as this run issues no further
    // call on the conversation.
    if (read_rc != 0) {
      send_error_indication(program);
      return fail_os_call(program, read_rc);
    }
    // A read of zero bytes marks the end of the file and is not sent, so an empty file produces no
    // data record at all.
    if (count > 0) {
      CM_INT32 rc = CM_OK;
      const CM_INT32 send_type = CM_SEND_AND_FLUSH;
      cm::CMSST(program.conversation_id, &send_type, &rc);  // its code is not looked at
      const CM_INT32 send_length = count;
      CM_INT32 request_to_send = 0;
      cm::CMSEND(program.conversation_id, program.buffer.data, &send_length, &request_to_send,
                 &rc);
      if (rc != CM_OK) return fail_cpic_call(program, cpic_call_names[docxfer::kCmsend], rc);
    }
    program.total += count;
    // The count is also printed after the final empty read, so an empty file still shows 0.
    print_out("%lu\r", program.total);
    if (count == 0) return kGoOn;
  }
}

Ending end_conversation(Docvault& program) {
  // The file is closed before the deallocation, so a failed close ends the run without CMDEAL.
  const std::uint16_t close_rc = DosClose(program.file);
  if (close_rc != 0) return fail_os_call(program, close_rc);
  // Deallocating by sync level makes CMDEAL ask for confirmation and wait for the answer, which
  // DOCFETCH gives with CMCFMD.
  if (auto end = set_value(program, cm::CMSDT, docxfer::kCmsdt, CM_DEALLOCATE_SYNC_LEVEL)) {
    return end;
  }
  CM_INT32 rc = CM_OK;
  cm::CMDEAL(program.conversation_id, &rc);
  if (rc != CM_OK) return fail_cpic_call(program, cpic_call_names[docxfer::kCmdeal], rc);
  return kGoOn;
}

long finish(Docvault& program) {
  const std::uint16_t free_rc = docxfer::release_transfer_buffer(program.buffer);
  if (free_rc != 0) return fail_os_call(program, free_rc);
  print_out("%s", "\n");
  show_message(program.program, docxfer::msg::kFunctionComplete);
  return 0;
}

long run_docvault(const char* serve_root_setting) {
  Docvault program;
  program.root = common::serve_root(serve_root_setting);
  show_message(program.program, docxfer::msg::kServerProgram);
  const std::uint16_t rc =
      docxfer::allocate_transfer_buffer(docxfer::kServerBufferSize, program.buffer);
  if (rc != 0) return fail_os_call(program, rc);
  if (auto end = accept_conversation(program)) return *end;
  if (auto end = receive_request(program)) return *end;
  if (auto end = open_file(program)) return *end;
  if (auto end = send_file(program)) return *end;
  if (auto end = end_conversation(program)) return *end;
  return finish(program);
}

}  // namespace docvault
