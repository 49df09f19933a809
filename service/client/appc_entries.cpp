// The verb entries APPC, ACSSVC and ACSMGT: check the block, gather the data its far pointers
// name, pass it to the node, and write the node's answer back into the program's storage.
// CONVERT is done here, in the program's process, and needs no node. A SEND_DATA whose answer is
// known in advance is written behind (wire/local_protocol.h): the last reply said the next send
// on its conversation may go behind, and the verb is a mapped send of data alone or of data and
// the permission to send without a confirmation.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

#include "appc_records_ahead.h"
#include "node_connection.h"
#include "tavrin/blocks/send_data.h"
#include "tavrin/byte_order.h"
#include "tavrin/catalogue.h"
#include "tavrin/codepage.h"
#include "tavrin/entries.h"
#include "tavrin/opcodes.h"
#include "tavrin/return_codes.h"
#include "tavrin/vcb_header.h"
#include "wire/local_protocol.h"

namespace tavrin::client {
namespace {

void answer(std::uint8_t* block, std::uint16_t primary, std::uint32_t secondary) {
  put_be16(block + vcb::kPrimaryRc, primary);
  put_be32(block + vcb::kSecondaryRc, secondary);
}

// Resolves a data area's far pointer for its length; a zero length needs no pointer.
bool resolve_data(const std::uint8_t* block, const catalogue::DataArea& area, std::uint8_t*& data,
                  std::size_t& length) {
  data = nullptr;
  length = catalogue::area_length(block, area);
  if (length == 0) return true;
  data = zolvane::resolve_far_ptr(zolvane::get_far_ptr(block + area.pointer), length);
  return data != nullptr;
}

// The conversation a block names (tp_id and conv_id are where SEND_DATA has them, as in every
// conversation verb).
using ConversationRef = wire::AheadRef;
using appc_ahead::conversation_of;

// What the replies told: the one conversation whose next send may go behind (the last verb the
// node answered named it), and a code a send written behind was answered with when it was not
// success, which the next conversation verb on that conversation answers without being passed.
struct SendBehindMirror {
  std::uint64_t connection = 0;  // 0: no conversation
  ConversationRef conversation;
};
struct DeferredAnswer {
  std::uint64_t connection = 0;  // 0: none
  ConversationRef conversation;
  std::uint16_t primary = 0;
  std::uint32_t secondary = 0;
};
SendBehindMirror g_send_behind;
DeferredAnswer g_deferred;

constexpr std::size_t kBlockEnd = send_data::kConvId + 4;

void note_behind_reply(std::span<const std::uint8_t> payload) {
  wire::VerbReply reply;
  if (!wire::decode(payload, reply) || reply.block.size() < kBlockEnd) return;
  const std::uint16_t primary = get_be16(reply.block.data() + vcb::kPrimaryRc);
  if (primary == rc::kOk) return;
  g_send_behind.connection = 0;
  if (g_deferred.connection == connection_number()) return;  // the first one is told
  g_deferred = {connection_number(), conversation_of(reply.block.data()), primary,
                get_be32(reply.block.data() + vcb::kSecondaryRc)};
}

// The node says an error or a request to send from the partner came on a conversation: its next
// send is not written behind, and is told it.
void note_send_behind_ended(std::span<const std::uint8_t> payload) {
  wire::SendBehindEnded ended;
  if (wire::payload_kind(payload) != wire::LocalKind::kSendBehindEnded ||
      !wire::decode_for(payload, wire::AheadRef::Api::kAppc, ended)) {
    return;
  }
  if (g_send_behind.connection == connection_number() &&
      g_send_behind.conversation == ended.conversation) {
    g_send_behind.connection = 0;
  }
}

// CONVERT is the one verb performed here: another of that kind needs its handler in pass_verb.
constexpr bool only_convert_in_process() {
  for (const catalogue::Verb& v : catalogue::kVerbs) {
    if (v.kind == catalogue::VerbKind::kInProcess && v.opcode != op::kConvert) return false;
  }
  return true;
}
static_assert(only_convert_in_process(), "a verb performed in the program's process has no "
                                         "handler in appc_entries.cpp");

bool may_send_behind(const std::uint8_t* block, std::size_t room) {
  if (room < send_data::kSize || g_send_behind.connection == 0 ||
      g_send_behind.connection != connection_number()) {
    return false;
  }
  const std::uint8_t type = block[send_data::kSendType];
  return block[vcb::kOpext] == vcb::kOpextMapped &&
         (type == send_data::kBufferData || type == send_data::kSendAndFlush ||
          type == send_data::kSendAndPrepToReceiveFlush) &&
         conversation_of(block) == g_send_behind.conversation &&
         !(g_deferred.connection == connection_number() &&
           g_deferred.conversation == g_send_behind.conversation);
}

// From the program's first verb on, the replies to sends behind and the node's word that they
// ended are read into the mirror above.
void read_behind_news() {
  static const bool readers = [] {
    set_frame_reader(wire::LocalKind::kVerbReply, note_behind_reply);
    set_frame_reader(wire::LocalKind::kSendBehindEnded, note_send_behind_ended);
    return true;
  }();
  (void)readers;
}

// Writes the send behind and answers it; false when it must be passed and waited for.
enum class Behind { kWritten, kNotBehind, kNodeLost };
Behind send_behind(std::uint8_t* block, std::size_t room, const wire::VerbRequest& request,
                   const std::uint8_t* data, std::size_t length) {
  if (!may_send_behind(block, room)) return Behind::kNotBehind;
  if (!take_arrived_frames(kSendBehindReadApart)) return Behind::kNodeLost;
  if (!may_send_behind(block, room)) return Behind::kNotBehind;
  if (!room_behind(length)) return Behind::kNodeLost;
  if (!may_send_behind(block, room)) return Behind::kNotBehind;
  wire::VerbRequest behind = request;
  behind.behind = true;
  const bool buffered = block[send_data::kSendType] == send_data::kBufferData;
  if (!write_behind(wire::encode_head(behind, length), data, length, buffered)) {
    return Behind::kNodeLost;
  }
  answer(block, rc::kOk, 0);
  block[send_data::kRtsReceived] = 0;  // the next verb that reports it tells a request to send
  // After a prepare to receive the conversation is in Receive state: no send goes behind.
  if (block[send_data::kSendType] == send_data::kSendAndPrepToReceiveFlush) {
    g_send_behind.connection = 0;
    appc_ahead::note_receiving(conversation_of(block));
  }
  return Behind::kWritten;
}

// A send written behind on the conversation was answered with an error, which its next verb tells.
bool deferred_for(const ConversationRef& conversation) {
  return g_deferred.connection != 0 && g_deferred.connection == connection_number() &&
         g_deferred.conversation == conversation;
}

// A receive answered in the program's process that brought the permission to send may let the
// next send go behind, as a reply would.
void note_answered_here(const appc_ahead::Received& received, const std::uint8_t* block) {
  if (received.turn && received.send_behind) {
    g_send_behind = {connection_number(), conversation_of(block)};
  }
}

std::uint16_t not_started_code(wire::Entry entry) {
  return entry == wire::Entry::kAppc ? rc::kNotLoaded : rc::kNotStarted;
}

void pass_verb(zolvane::FarPtr pointer, wire::Entry entry) {
  appc_ahead::read_records();
  read_behind_news();
  const std::size_t room = std::min(zolvane::far_ptr_room(pointer), catalogue::kMaxBlockSize);
  if (room < vcb::kHeaderSize) return;  // no block to answer into
  std::uint8_t* block = zolvane::resolve_far_ptr(pointer, room);
  if (block == nullptr) return;

  const std::uint16_t opcode = get_be16(block + vcb::kOpcode);
  const catalogue::Verb* verb = catalogue::find_verb(opcode);
  if (verb == nullptr || !catalogue::takes_entry(*verb, entry)) {
    answer(block, rc::kNotSupported, 0);
    return;
  }
  if (room < verb->min_size) {
    answer(block, rc::kParameterCheck, rc::kBadBlockLength);
    return;
  }
  if (verb->kind == catalogue::VerbKind::kInProcess) {
    perform_convert(block, room);
    return;
  }

  std::uint8_t* in_data;
  std::size_t in_length;
  std::uint8_t* out_data;
  std::size_t out_capacity;
  if (!resolve_data(block, verb->sent, in_data, in_length) ||
      !resolve_data(block, verb->received, out_data, out_capacity)) {
    answer(block, rc::kParameterCheck, rc::kBadPointer);
    return;
  }

  wire::VerbRequest request;
  request.entry = entry;
  request.block.assign(block, block + room);
  request.out_capacity = static_cast<std::uint32_t>(out_capacity);

  const bool names_conversation = entry == wire::Entry::kAppc &&
                                  verb->kind == catalogue::VerbKind::kConversation &&
                                  room >= kBlockEnd;
  if (names_conversation && opcode == op::kSendData) {
    switch (send_behind(block, room, request, in_data, in_length)) {
      case Behind::kWritten: return;
      case Behind::kNodeLost: answer(block, rc::kAppcAbended, 0); return;
      case Behind::kNotBehind: break;
    }
  }
  if (names_conversation && opcode == op::kReceiveAndWait) {
    const appc_ahead::Received here =
        appc_ahead::receive(block, out_data, out_capacity, false, deferred_for);
    switch (here.answer) {
      case appc_ahead::Received::Answer::kAnswered: note_answered_here(here, block); return;
      case appc_ahead::Received::Answer::kNodeLost: answer(block, rc::kAppcAbended, 0); return;
      case appc_ahead::Received::Answer::kNotHere: break;
    }
    request.ahead_taken = appc_ahead::taken(appc_ahead::conversation_of(block));
  }
  if (names_conversation && deferred_for(conversation_of(block))) {
    g_deferred.connection = 0;
    answer(block, g_deferred.primary, g_deferred.secondary);
    return;
  }

  // The data goes from the program's own buffer.
  std::span<const std::uint8_t> payload;
  switch (exchange(wire::encode_head(request, in_length), in_data, in_length, payload)) {
    case ExchangeResult::kOk: break;
    case ExchangeResult::kNoNode: answer(block, not_started_code(entry), 0); return;
    case ExchangeResult::kNodeLost: answer(block, rc::kAppcAbended, 0); return;
  }
  wire::VerbReply reply;
  if (!wire::decode(payload, reply) ||
      reply.block.size() != room ||
      reply.data_out.size() > out_capacity) {
    g_send_behind.connection = 0;
    answer(block, rc::kAppcAbended, 0);
    return;
  }
  if (names_conversation && opcode == op::kReceiveAndWait &&
      (reply.flags & wire::kReplyTakeAhead) != 0) {
    // Records sent ahead were on their way: they answer this receive. What the reply says of the
    // conversation holds for the receives after it.
    appc_ahead::note_reply(appc_ahead::conversation_of(reply.block.data()), reply.flags, false);
    const appc_ahead::Received here =
        appc_ahead::receive(block, out_data, out_capacity, true, deferred_for);
    if (here.answer != appc_ahead::Received::Answer::kAnswered) {
      answer(block, rc::kAppcAbended, 0);
      return;
    }
    g_send_behind.connection = 0;
    note_answered_here(here, block);
    return;
  }
  if (names_conversation) {
    appc_ahead::note_reply(appc_ahead::conversation_of(reply.block.data()), reply.flags,
                           opcode == op::kReceiveAndWait);
  }
  if (opcode == op::kTpEnded && room >= kBlockEnd) {
    appc_ahead::forget_program(block + send_data::kTpId);
  }
  // Only the conversation this verb named may send behind next, and only when the node says so.
  g_send_behind.connection = 0;
  if ((reply.flags & wire::kReplySendBehind) != 0 && room >= kBlockEnd) {
    g_send_behind = {connection_number(), conversation_of(reply.block.data())};
  }
  std::memcpy(block, reply.block.data(), room);
  if (!reply.data_out.empty()) std::memcpy(out_data, reply.data_out.data(), reply.data_out.size());
}

}  // namespace
}  // namespace tavrin::client

void APPC(zolvane::FarPtr verb_control_block) {
  tavrin::client::pass_verb(verb_control_block, tavrin::wire::Entry::kAppc);
}

void ACSSVC(zolvane::FarPtr verb_control_block) {
  tavrin::client::pass_verb(verb_control_block, tavrin::wire::Entry::kAcssvc);
}

void ACSMGT(zolvane::FarPtr verb_control_block) {
  tavrin::client::pass_verb(verb_control_block, tavrin::wire::Entry::kAcsmgt);
}
