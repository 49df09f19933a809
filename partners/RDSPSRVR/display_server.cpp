/*
 * Answers section requests over one conversation from a single segment: serve allocates it, takes
 * the conversation, then loops on RECEIVE_AND_WAIT, and answer_request has display_section fill
 * the segment and sends back a header and, on success, the data. Requests and DISPLAY data share
 * that segment, so the section number is copied into Server before the next verb overwrites it.
 * Server also carries the conversation's ids, which receive_allocate must set before any other
 * conversation verb, and the layout flag, which once set holds for the rest of the run. issue
 * passes a verb block on and reads back its codes.
 */
#include "display_server.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "common/issue_verb.h"
#include "common/name_fields.h"
#include "tavrin/blocks/conversation_verbs.h"
#include "tavrin/blocks/convert.h"
#include "tavrin/blocks/display.h"
#include "tavrin/blocks/receive_allocate.h"
#include "tavrin/blocks/receive_and_wait.h"
#include "tavrin/blocks/second_display.h"
#include "tavrin/blocks/send_data.h"
#include "tavrin/blocks/tp_ended.h"
#include "tavrin/byte_order.h"
#include "tavrin/display/section_header.h"
#include "tavrin/entries.h"
#include "tavrin/opcodes.h"
#include "tavrin/remote_display.h"
#include "tavrin/return_codes.h"
#include "tavrin/vcb_header.h"
#include "zolvane/far_ptr.h"
#include "zolvane/segments.h"

namespace rdspsrvr {
namespace {

namespace dp = tavrin::display;
namespace sd = tavrin::second_display;
namespace rd = tavrin::remote_display;
namespace rw = tavrin::receive_and_wait;
namespace op = tavrin::op;

constexpr std::size_t kReceiveAndWaitSize = 42;
constexpr std::uint8_t kStatusWithData = 1;

enum class EntryPoint { kAppc, kAcsmgt };

// A block that gets no far pointer is reported as a parameter check with a bad pointer, in the
// same form as codes a verb returns, so callers need one test for both.
common::VerbCodes issue(EntryPoint entry, std::uint8_t* block, std::size_t size) {
  const zolvane::FarPtr pointer = zolvane::far_ptr_to(block, size);
  if (pointer.is_null()) return common::VerbCodes{tavrin::rc::kParameterCheck, tavrin::rc::kBadPointer};
  if (entry == EntryPoint::kAppc) {
    APPC(pointer);
  } else {
    ACSMGT(pointer);
  }
  zolvane::release_far_ptr(pointer);
  return common::read_codes(block);
}

// A conversation verb's block with the mapped form, tp_id and conv_id filled.
template <std::size_t N>
void prepare(const Server& server, std::array<std::uint8_t, N>& block, std::uint16_t opcode,
             std::size_t tp_id_at, std::size_t conv_id_at) {
  common::clear_vcb(block.data(), block.size(), opcode);
  block[tavrin::vcb::kOpext] = tavrin::vcb::kOpextMapped;
  std::memcpy(block.data() + tp_id_at, server.tp_id, sizeof server.tp_id);
  tavrin::put_host32(block.data() + conv_id_at, server.conv_id);
}

bool send(Server& server, zolvane::FarPtr data, std::size_t length, std::uint8_t send_type) {
  namespace snd = tavrin::send_data;
  std::array<std::uint8_t, snd::kSize> block;
  prepare(server, block, op::kSendData, snd::kTpId, snd::kConvId);
  // The cast to 16 bits loses nothing: reply_length_for returns at most the 65530 bytes of
  // kBufferSize, and the header is 10 bytes.
  tavrin::put_host16(block.data() + snd::kDataLength, static_cast<std::uint16_t>(length));
  zolvane::put_far_ptr(block.data() + snd::kDataPointer, data);
  block[snd::kSendType] = send_type;
  const common::VerbCodes codes = issue(EntryPoint::kAppc, block.data(), block.size());
  if (codes.primary_rc != tavrin::rc::kOk) common::report_unexpected_code("SEND_DATA", codes);
  return codes.primary_rc == tavrin::rc::kOk;
}

// A failure is only logged, since serve leaves its loop after this call either way.
void confirmed(Server& server) {
  std::array<std::uint8_t, tavrin::confirmed::kSize> block;
  prepare(server, block, op::kConfirmed, tavrin::confirmed::kTpId, tavrin::confirmed::kConvId);
  const common::VerbCodes codes = issue(EntryPoint::kAppc, block.data(), block.size());
  if (codes.primary_rc != tavrin::rc::kOk) common::report_unexpected_code("CONFIRMED", codes);
}

// Needs the tp_id that receive_allocate stored, so serve calls it only once that has succeeded.
// The block names no conversation, which is why prepare is not used.
void tp_ended(Server& server) {
  std::array<std::uint8_t, tavrin::tp_ended::kSize> block;
  common::clear_vcb(block.data(), block.size(), op::kTpEnded);
  std::memcpy(block.data() + tavrin::tp_ended::kTpId, server.tp_id, sizeof server.tp_id);
  const common::VerbCodes codes = issue(EntryPoint::kAppc, block.data(), block.size());
  if (codes.primary_rc != tavrin::rc::kOk) common::report_unexpected_code("TP_ENDED", codes);
}

}  // namespace

bool receive_allocate(Server& server) {
  namespace ra = tavrin::receive_allocate;
  std::array<std::uint8_t, ra::kSize> block;
  common::clear_vcb(block.data(), block.size(), op::kReceiveAllocate);
  common::set_name_field(block.data() + ra::kTpName, kTpName, ra::kTpNameWidth,
                         tavrin::convert::kSetFull);
  const common::VerbCodes codes = issue(EntryPoint::kAppc, block.data(), block.size());
  if (codes.primary_rc != tavrin::rc::kOk) {
    common::report_unexpected_code("RECEIVE_ALLOCATE", codes);
    return false;
  }
  std::memcpy(server.tp_id, block.data() + ra::kTpId, ra::kTpIdWidth);
  server.conv_id = tavrin::get_host32(block.data() + ra::kConvId);
  return true;
}

DisplayAnswer display_section(Server& server, unsigned n) {
  DisplayAnswer answer;
  // The answer for a section refused without a verb: n above 23 skips the loop, and the two
  // returns ahead of the block leave these codes as they are.
  answer.codes = common::VerbCodes{tavrin::rc::kParameterCheck, tavrin::rc::kTooManySections};
  while (n <= kLastSection) {
    const bool second = n >= sd::kFirstSection;
    // The second verb numbers its sections from zero again: 18 becomes index 0 and 23 becomes
    // index 5.
    const unsigned index = second ? n - sd::kFirstSection : n;
    std::uint16_t opcode = op::kDisplay;
    std::uint32_t initial = dp::kNewInitialSectionLength;
    std::uint32_t count = dp::kNewSectionCount;
    if (second) {
      if (server.old_layout) return answer;  // the older kind has no second display verb
      opcode = op::kSecondDisplay;
      initial = sd::kInitialSectionLengthValue;
      count = sd::kSectionCountValue;
    } else if (server.old_layout) {
      initial = dp::kOldInitialSectionLength;
      count = dp::kOldSectionCount;
    }
    if (index >= count) return answer;

    std::array<std::uint8_t, dp::kNewSize> block;
    common::clear_vcb(block.data(), block.size(), opcode);
    // The initial length differs between the layouts (52 in the current one, 44 in the older) and
    // also places the section pointers, so section_pointer below must be given the same value.
    tavrin::put_host32(block.data() + dp::kInitialSectionLength, initial);
    tavrin::put_host32(block.data() + dp::kBufferLength, kBufferSize);
    zolvane::put_far_ptr(block.data() + dp::kBufferPointer, zolvane::make_far_ptr(server.selector));
    tavrin::put_host32(block.data() + dp::kSectionCount, count);
    block[dp::section_request(index)] = dp::kRequested;
    const EntryPoint entry =
        !second && n <= dp::kSectionX25Links ? EntryPoint::kAcsmgt : EntryPoint::kAppc;
    answer.codes = issue(entry, block.data(), block.size());

    // The flag set here keeps this branch from being taken again, so the loop makes no more than
    // two turns, and later requests start with the older layout.
    if (answer.codes.primary_rc == tavrin::rc::kParameterCheck &&
        answer.codes.secondary_rc == tavrin::rc::kTooManySections && !server.old_layout) {
      server.old_layout = true;
      continue;
    }
    if (answer.codes.primary_rc != tavrin::rc::kOk) return answer;
    const zolvane::FarPtr pointer =
        zolvane::get_far_ptr(block.data() + dp::section_pointer(initial, index));
    // The offset is sent to the requester and used to read the buffer, so it must lie in this
    // segment; anything else turns the success into a bad pointer answer.
    if (pointer.is_null() || pointer.selector != server.selector || pointer.offset >= kBufferSize) {
      answer.codes = common::VerbCodes{tavrin::rc::kParameterCheck, tavrin::rc::kBadPointer};
      return answer;
    }
    answer.section_offset = pointer.offset;
    answer.reply_length = reply_length_for(server.buffer, kBufferSize, n, pointer.offset);
    return answer;
  }
  return answer;
}

// Walks the entries by their own lengths. With a section at offset 16, a first entry 8 bytes into
// it and two entries of 88 bytes, entry goes 24, 112, 200 and the reply is 200 bytes.
std::size_t reply_length_for(const std::uint8_t* buffer, std::size_t size, unsigned section,
                             std::size_t offset) {
  namespace header = tavrin::display::section_header;
  if (section == dp::kSectionNode || section == dp::kSectionX25Links) return size;
  // Testing offset > size first keeps the unsigned subtraction from wrapping; the loop guards its
  // subtraction the same way.
  if (offset > size || size - offset < header::kSize) return size;
  const std::uint8_t* head = buffer + offset;
  // A section with no entries still needs its header, and max keeps the header covered when an
  // entry ends short of it.
  std::size_t end = offset + header::kSize;
  std::size_t entry = offset + tavrin::get_host32(head + header::kFirstEntryOffset);
  const std::size_t count = tavrin::get_host16(head + header::kEntryCount);
  for (std::size_t i = 0; i < count; ++i) {
    if (entry > size || size - entry < tavrin::display::entry::kLengthWidth) return size;
    const std::size_t length = tavrin::get_host32(buffer + entry);
    if (length > size - entry) return size;
    entry += length;
    end = std::max(end, entry);
  }
  return end;
}

bool answer_request(Server& server, std::size_t length) {
  namespace rh = rd::reply_header;
  namespace snd = tavrin::send_data;
  DisplayAnswer answer;
  // A record of the wrong length issues no DISPLAY but is still answered, and the conversation
  // goes on if that send works. The number in server.request counts only when the length is right.
  if (length != rd::section_request::kSize) {
    answer.codes = common::VerbCodes{tavrin::rc::kParameterCheck, tavrin::rc::kBadField};
  } else {
    answer = display_section(server, server.request);
  }
  std::array<std::uint8_t, rh::kSize> header{};
  tavrin::put_be16(header.data() + rh::kPrimaryRc, answer.codes.primary_rc);
  tavrin::put_be32(header.data() + rh::kSecondaryRc, answer.codes.secondary_rc);
  // The codes go out big-endian and the offset in host order. The offset counts from the start of
  // the buffer, which is also where the data sent begins.
  tavrin::put_host32(header.data() + rh::kSectionOffset,
                     static_cast<std::uint32_t>(answer.section_offset));
  const bool given = answer.codes.primary_rc == tavrin::rc::kOk;

  // The header has a far pointer of its own for its one send; the data stays where the DISPLAY
  // put it.
  const zolvane::FarPtr header_pointer = zolvane::far_ptr_to(header.data(), header.size());
  if (header_pointer.is_null()) return false;
  bool sent = false;
  // Only the last send of an answer gives up the right to send; giving it up with the header would
  // leave none for the data that follows.
  if (!given) {
    sent = send(server, header_pointer, rh::kSize, snd::kSendAndPrepToReceiveFlush);
  } else if (send(server, header_pointer, rh::kSize, snd::kBufferData)) {
    sent = send(server, zolvane::make_far_ptr(server.selector), answer.reply_length,
                snd::kSendAndPrepToReceiveFlush);
  }
  zolvane::release_far_ptr(header_pointer);
  return sent;
}

int serve() {
  Server server;
  const std::uint16_t allocated = DosAllocSeg(kBufferSize, &server.selector, zolvane::kSegGiveable);
  if (allocated != 0) {
    std::printf("RDSPSRVR: cannot obtain its display buffer (Zolvane return code %u).\n",
                static_cast<unsigned>(allocated));
    return kExitFailed;
  }
  server.buffer = zolvane::segment_address(server.selector);
  if (!receive_allocate(server)) {
    DosFreeSeg(server.selector);
    return kExitFailed;
  }

  // A request is answered once this end holds the right to send: the requester's
  // RECEIVE_AND_WAIT sends the record and the right to send together, which arrive as one
  // receive (0x0102) or, when the status was not there yet, as the record (0x0002) and then the
  // status alone (0x0100). Sending before that is a state check.
  std::optional<std::size_t> pending_request;
  while (true) {
    std::array<std::uint8_t, kReceiveAndWaitSize> block;
    prepare(server, block, op::kReceiveAndWait, rw::kTpId, rw::kConvId);
    block[rw::kStatusWithData] = kStatusWithData;
    tavrin::put_host16(block.data() + rw::kMaxLength, kBufferSize);
    zolvane::put_far_ptr(block.data() + rw::kDataPointer, zolvane::make_far_ptr(server.selector));
    const common::VerbCodes codes = issue(EntryPoint::kAppc, block.data(), block.size());
    // what_received is big-endian, unlike the lengths in the same block.
    const std::uint16_t what = tavrin::get_be16(block.data() + rw::kWhatReceived);
    if (codes.primary_rc == tavrin::rc::kDeallocNormal) break;  // the requester is done
    if (codes.primary_rc != tavrin::rc::kOk) {
      common::report_unexpected_code("RECEIVE_AND_WAIT", codes);
      break;
    }
    // 0x0102 splits into data 0x0002 and status 0x0100.
    const std::uint16_t data = what & tavrin::wr::kDataMask;
    const std::uint16_t status = what & tavrin::wr::kStatusMask;
    // Tested before the data part, so it wins whether or not a record came along or is pending.
    if (status == tavrin::wr::kConfirmDeallocate) {
      // The requester ends the conversation; a request that came with the end is not answered.
      confirmed(server);
      break;
    }
    const bool record_only = data == tavrin::wr::kDataComplete && status == tavrin::wr::kNone &&
                             !pending_request;
    const bool send_after_record = data == tavrin::wr::kNone && status == tavrin::wr::kSend &&
                                   pending_request;
    const bool record_and_send = data == tavrin::wr::kDataComplete &&
                                 status == tavrin::wr::kSend && !pending_request;
    // A second record while one is pending, a right to send with none pending and an incomplete
    // record end up here.
    if (!record_only && !send_after_record && !record_and_send) {
      std::printf("RDSPSRVR: unexpected what_received %04X; the conversation ends.\n",
                  static_cast<unsigned>(what));
      break;
    }
    if (record_only) {
      // Both the length and the number are saved because the next receive is given the same
      // buffer.
      pending_request = tavrin::get_host16(block.data() + rw::kDataLength);
      server.request = tavrin::get_host16(server.buffer);
      continue;
    }
    const std::size_t length =
        record_and_send ? tavrin::get_host16(block.data() + rw::kDataLength) : *pending_request;
    if (record_and_send) server.request = tavrin::get_host16(server.buffer);
    // Cleared once length has been taken, since a record is accepted only when none is pending.
    pending_request.reset();
    if (!answer_request(server, length)) break;
  }
  // Reached from each way out of the loop, so a conversation that failed also returns kExitDone.
  tp_ended(server);
  DosFreeSeg(server.selector);
  std::fflush(stdout);
  return kExitDone;
}

}  // namespace rdspsrvr
