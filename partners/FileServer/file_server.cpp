/*
 * Answers one file request over an APPC conversation: run prints the banner, serve goes through
 * the steps, and the code they end with becomes the exit status. A step returns kGoOn to let the
 * next one run, or an Ending with a code that stops the sequence. The steps share a Server, which
 * carries the conversation's ids and type and one buffer. That buffer holds the request record
 * first and the file's data afterwards, so the name is copied out before the first read. Once a
 * conversation is held, TP_ENDED is issued however the later steps end.
 */
#include "file_server.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/ending.h"
#include "common/issue_verb.h"
#include "common/name_fields.h"
#include "common/served_path.h"
#include "common/verb_block.h"
#include "apx_messages.h"
#include "request_record.h"
#include "tavrin/blocks/allocate.h"
#include "tavrin/blocks/conversation_verbs.h"
#include "tavrin/blocks/convert.h"
#include "tavrin/blocks/receive_allocate.h"
#include "tavrin/blocks/receive_and_wait.h"
#include "tavrin/blocks/send_data.h"
#include "tavrin/blocks/tp_ended.h"
#include "tavrin/byte_order.h"
#include "tavrin/entries.h"
#include "tavrin/opcodes.h"
#include "tavrin/return_codes.h"
#include "tavrin/vcb_header.h"
#include "zolvane/files.h"
#include "zolvane/messages.h"
#include "zolvane/return_codes.h"
#include "zolvane/segments.h"

namespace file_server {
namespace {

namespace apx = pulldoc::apx;
namespace op = tavrin::op;
namespace rc = tavrin::rc;
namespace wr = tavrin::wr;

using common::Ending;
using common::kGoOn;

// For refusals decided by this program itself; a failing verb or file call ends the run with its
// own code instead.
constexpr int kExitRefused = 1;

// The served file is opened for reading, others denied write while it is sent, so the copy is
// of one version of the file.
constexpr std::uint16_t kServeOpenFlag = zolvane::kOpenIfExistsOpen | zolvane::kOpenIfMissingFail;
constexpr std::uint16_t kServeOpenMode = zolvane::kAccessRead | zolvane::kShareDenyWrite;

// A message of APX.MSG with its inserts, on a line of its own. A message that cannot be fetched
// is replaced by a line with its number and the return code.
void show(std::uint16_t number, std::initializer_list<std::string> inserts = {}) {
  std::vector<const char*> table;
  for (const std::string& insert : inserts) table.push_back(insert.c_str());
  char text[256];
  std::uint16_t length = 0;
  // One byte of text is held back from the call, so a message of the full 255 bytes still leaves
  // text[255] for the terminator written below.
  const std::uint16_t code =
      DosGetMessage(table.data(), static_cast<std::uint16_t>(table.size()), text,
                    sizeof text - 1, number, apx::kFileName, &length);
  if (code != 0 && code != zolvane::kMessageTooLong) {
    std::printf("FileServer: message %u of %s cannot be shown (DosGetMessage return code %u)\n",
                static_cast<unsigned>(number), apx::kFileName, static_cast<unsigned>(code));
    return;
  }
  text[length] = '\0';
  std::fputs(text, stdout);
  if (length == 0 || text[length - 1] != '\n') std::fputc('\n', stdout);
}

// The codes go into the message as fixed-width hexadecimal text: primary_rc 7 with secondary_rc 0
// appears as 0007 and 00000000.
void report_verb(const char* verb, common::VerbCodes codes) {
  char primary[8];
  char secondary[12];
  std::snprintf(primary, sizeof primary, "%04X", static_cast<unsigned>(codes.primary_rc));
  std::snprintf(secondary, sizeof secondary, "%08lX",
                static_cast<unsigned long>(codes.secondary_rc));
  show(apx::kServerVerbError, {verb, primary, secondary});
}

void report_os(std::uint16_t code) { show(apx::kServerOsError, {std::to_string(code)}); }

// A conversation verb's block: cleared, with its opcode, the conversation's form and the ids.
std::vector<std::uint8_t> conversation_block(const Server& server, std::uint16_t opcode,
                                             std::size_t size) {
  std::vector<std::uint8_t> block(size);
  common::clear_vcb(block.data(), block.size(), opcode);
  // The opext must match the conversation's own type, even for the DEALLOCATE that refuses a basic
  // conversation; take_conversation therefore records the type before it checks it.
  block[tavrin::vcb::kOpext] =
      server.mapped ? tavrin::vcb::kOpextMapped : tavrin::vcb::kOpextBasic;
  // Every conversation verb keeps tp_id at 10 and conv_id at 18.
  std::memcpy(block.data() + tavrin::confirmed::kTpId, server.tp_id.data(), server.tp_id.size());
  tavrin::put_host32(block.data() + tavrin::confirmed::kConvId, server.conv_id);
  return block;
}

// Keeps two views of one segment: the selector, from which the far pointers in the verb blocks are
// made, and the flat address, through which DosRead and parse_request reach the same bytes. A
// failure here ends the run before any verb is issued.
Ending obtain_buffer(Server& server) {
  const std::uint16_t code = DosAllocSeg(kBufferSize, &server.selector, zolvane::kSegGiveable);
  if (code != 0) {
    report_os(code);
    return code;
  }
  server.buffer = zolvane::segment_address(server.selector);
  return kGoOn;
}

Ending take_conversation(Server& server) {
  namespace ra = tavrin::receive_allocate;
  std::vector<std::uint8_t> block(ra::kSize);
  common::clear_vcb(block.data(), block.size(), op::kReceiveAllocate);
  if (Ending end = common::set_name_field(block.data() + ra::kTpName, kTpName, ra::kTpNameWidth,
                                          tavrin::convert::kSetFull)) {
    return end;
  }
  const common::VerbCodes codes = common::call_entry(APPC, block.data(), block.size());
  if (codes.primary_rc != rc::kOk) {
    report_verb("RECEIVE_ALLOCATE", codes);
    return codes.primary_rc;
  }
  std::memcpy(server.tp_id.data(), block.data() + ra::kTpId, server.tp_id.size());
  server.conv_id = tavrin::get_host32(block.data() + ra::kConvId);
  // Set before the checks below, since a refused conversation still has to be deallocated and its
  // TP ended. serve uses the flag to tell that case from a failed RECEIVE_ALLOCATE, which leaves
  // no ids to use.
  server.has_conversation = true;
  server.mapped = block[ra::kConversationType] == tavrin::allocate::kMapped;
  if (!server.mapped || block[ra::kSyncLevel] != tavrin::allocate::kSyncConfirm) {
    std::printf("Refused: the conversation must be mapped, at sync level confirm.\n");
    return kExitRefused;
  }
  return kGoOn;
}

// A failure is reported but not returned, so the run still ends with the code of the step that
// decided it.
void end_tp(const Server& server) {
  namespace te = tavrin::tp_ended;
  std::vector<std::uint8_t> block(te::kSize);
  common::clear_vcb(block.data(), block.size(), op::kTpEnded);
  std::memcpy(block.data() + te::kTpId, server.tp_id.data(), server.tp_id.size());
  const common::VerbCodes codes = common::call_entry(APPC, block.data(), block.size());
  if (codes.primary_rc != rc::kOk) report_verb("TP_ENDED", codes);
}

// Ends the conversation abnormally, after telling the requester with SEND_ERROR when `error`.
void refuse(const Server& server, bool error) {
  // Callers pass true once the requester has handed over the permission to send, and false before
  // that. A failed SEND_ERROR is reported and the DEALLOCATE is tried all the same.
  if (error) {
    auto block = conversation_block(server, op::kSendError, tavrin::send_error::kSize);
    const common::VerbCodes codes = common::call_entry(APPC, block.data(), block.size());
    if (codes.primary_rc != rc::kOk) report_verb("SEND_ERROR", codes);
  }
  auto block = conversation_block(server, op::kDeallocate, tavrin::deallocate::kSize);
  block[tavrin::deallocate::kDeallocType] = tavrin::deallocate::kAbend;
  const common::VerbCodes codes = common::call_entry(APPC, block.data(), block.size());
  if (codes.primary_rc != rc::kOk) report_verb("DEALLOCATE", codes);
}

// Receives until the requester hands over the permission to send, keeping the first bytes of
// the request record in the buffer; `kept` says how many.
Ending receive_request(Server& server, std::size_t& kept) {
  namespace rw = tavrin::receive_and_wait;
  kept = 0;
  for (;;) {
    auto block = conversation_block(server, op::kReceiveAndWait, rw::kSize);
    // Lets data and a status come back from one verb, as when the last piece of the record arrives
    // together with the permission to send.
    block[rw::kStatusWithData] = 1;
    // A piece goes behind what is already kept and may fill just the rest of the segment: with 4
    // bytes kept it lands at offset 4 and can be 61436 bytes long.
    tavrin::put_host16(block.data() + rw::kMaxLength,
                       static_cast<std::uint16_t>(kBufferSize - kept));
    zolvane::put_far_ptr(block.data() + rw::kDataPointer,
                         zolvane::make_far_ptr(server.selector, static_cast<std::uint16_t>(kept)));
    const common::VerbCodes codes = common::call_entry(APPC, block.data(), block.size());
    if (codes.primary_rc != rc::kOk) {
      report_verb("RECEIVE_AND_WAIT", codes);
      return codes.primary_rc;
    }
    const std::uint16_t what = tavrin::get_be16(block.data() + rw::kWhatReceived);
    const std::size_t length =
        std::min<std::size_t>(tavrin::get_host16(block.data() + rw::kDataLength),
                              kBufferSize - kept);
    // What lies past the record has no meaning; it is received and dropped.
    kept = std::min(kept + length, pulldoc::request_record::kSize);

    const std::uint16_t status = what & wr::kStatusMask;
    if (status == wr::kSend) return kGoOn;
    // Without a status the data came alone and the loop goes round for more.
    if (status != wr::kNone) {
      std::printf("Refused: the requester sent status %04X instead of the permission to send.\n",
                  static_cast<unsigned>(what));
      refuse(server, false);
      return kExitRefused;
    }
  }
}

// Opens the requested file, or refuses the request.
Ending open_requested_file(Server& server, std::size_t kept, std::uint16_t& handle) {
  const std::optional<std::string> name = parse_request(server.buffer, kept);
  if (!name || name->empty()) {
    std::printf("Refused: the request names no file.\n");
    refuse(server, true);
    return kExitRefused;
  }
  // A name outside the root fails as the open of a missing file does.
  const std::optional<std::string> path = common::served_path(server.settings.root, *name);
  std::uint16_t action = 0;
  // When served_path gives no path, DosOpen is skipped and its open-failed code (110) stands in,
  // so both cases run through the same lines below.
  const std::uint16_t code =
      path ? DosOpen(path->c_str(), &handle, &action, 0, 0, kServeOpenFlag, kServeOpenMode, 0)
           : zolvane::kOpenFailed;
  if (code == 0) return kGoOn;
  if (code == zolvane::kOpenFailed || code == zolvane::kFileNotFound ||
      code == zolvane::kPathNotFound) {
    show(apx::kFileNotFound);
  }
  std::printf("filespec = %s\n", name->c_str());
  report_os(code);
  refuse(server, true);
  return code;
}

// Sends the file's contents as data records, then deallocates at sync level: the verb returns
// once the requester has confirmed.
Ending send_file(Server& server, std::uint16_t handle) {
  namespace sd = tavrin::send_data;
  show(apx::kBytesSent);
  unsigned long total = 0;
  for (;;) {
    std::uint16_t count = 0;
    // Each read overwrites the piece before it, whose SEND_DATA has returned by then. A count of 0
    // is the end of the file: 61441 bytes make records of 61440 and 1, and an empty file makes
    // none.
    if (const std::uint16_t code = DosRead(handle, server.buffer, kBufferSize, &count);
        code != 0) {
      show(apx::kNewLine);
      report_os(code);
      refuse(server, true);
      return code;
    }
    if (count == 0) break;
    auto block = conversation_block(server, op::kSendData, sd::kSize);
    tavrin::put_host16(block.data() + sd::kDataLength, count);
    zolvane::put_far_ptr(block.data() + sd::kDataPointer, zolvane::make_far_ptr(server.selector));
    block[sd::kSendType] = sd::kBufferData;  // the service sends as its buffer fills
    const common::VerbCodes codes = common::call_entry(APPC, block.data(), block.size());
    if (codes.primary_rc != rc::kOk) {
      show(apx::kNewLine);
      report_verb("SEND_DATA", codes);
      return codes.primary_rc;
    }
    total += count;
    // The bare carriage return lets the next total overwrite this one. kNewLine then leaves that
    // line, which is why the failure paths in the loop show it before their report.
    std::printf("%lu\r", total);
  }
  show(apx::kNewLine);

  auto block = conversation_block(server, op::kDeallocate, tavrin::deallocate::kSize);
  block[tavrin::deallocate::kDeallocType] = tavrin::deallocate::kSyncLevel;
  const common::VerbCodes codes = common::call_entry(APPC, block.data(), block.size());
  if (codes.primary_rc != rc::kOk) {
    report_verb("DEALLOCATE", codes);
    return codes.primary_rc;
  }
  return kGoOn;
}

Ending serve(Server& server) {
  if (Ending end = obtain_buffer(server)) return end;
  if (Ending end = take_conversation(server)) {
    if (server.has_conversation) {
      refuse(server, false);
      end_tp(server);
    }
    return end;
  }
  std::size_t kept = 0;
  Ending end = receive_request(server, kept);
  std::uint16_t handle = 0;
  if (!end) end = open_requested_file(server, kept, handle);
  if (!end) {
    end = send_file(server, handle);
    // A failed close is reported without changing the outcome, as the exchange with the requester
    // is over by then.
    if (const std::uint16_t code = DosClose(handle); code != 0) report_os(code);
  }
  end_tp(server);
  // A failure to free the segment counts, and is reported, just when nothing failed before it;
  // otherwise the earlier code is kept.
  if (const std::uint16_t code = DosFreeSeg(server.selector); code != 0 && !end) {
    report_os(code);
    end = code;
  }
  return end;
}

}  // namespace

Settings read_settings() {
  const char* root = std::getenv(common::kServeRootVariable);
  if (root == nullptr || *root == '\0') {
    const char* root_only = std::getenv(kRootOnlySetting);
    // Nothing but the exact text "0" selects "/". With other values, or none, root stays null and
    // serve_root falls back to the working folder.
    root = root_only != nullptr && std::strcmp(root_only, "0") == 0 ? "/" : nullptr;
  }
  return Settings{common::serve_root(root)};
}

int run(const Settings& settings) {
  show(apx::kServerProgram);
  Server server;
  server.settings = settings;
  const Ending end = serve(server);
  if (!end) show(apx::kFunctionComplete);
  std::fflush(stdout);
  return common::exit_status(end.value_or(0));
}

std::optional<std::string> parse_request(const std::uint8_t* record, std::size_t length) {
  namespace rr = pulldoc::request_record;
  // Cut first, so that a claimed length of 5000 still keeps the search for the zero byte within
  // 261 bytes.
  length = std::min(length, rr::kSize);
  // With the count byte alone, begin equals end further down and the result is an empty name,
  // which is distinct from no value.
  if (length <= rr::kCount) return std::nullopt;
  const std::uint8_t* begin = record + rr::kFilespec;
  const std::uint8_t* end = record + length;
  const void* zero = std::memchr(begin, 0, static_cast<std::size_t>(end - begin));
  if (zero != nullptr) end = static_cast<const std::uint8_t*>(zero);
  return std::string(begin, end);
}

}  // namespace file_server
