/*
 * Wraps the reply of one verb so that a trace event is recorded just before the program gets its
 * answer. The request half runs at once: it takes the time, the call's name, the given parameters
 * and the conversation's state while the node has not yet performed the verb. The returned
 * function is the second half: it adds the duration, the return codes and the state afterwards,
 * hands the event to the tracer and then calls the real reply. Both halves share one event. The
 * tracer and the engine are held by reference, so they must live until the reply has been called.
 */
#include "verb_trace.h"

#include <chrono>
#include <cstdio>
#include <memory>

#include "fields/ebcdic_fields.h"
#include "tavrin/blocks/allocate.h"
#include "tavrin/blocks/conversation_verbs.h"
#include "tavrin/blocks/receive_allocate.h"
#include "tavrin/blocks/receive_and_wait.h"
#include "tavrin/blocks/send_data.h"
#include "tavrin/blocks/tp_started.h"
#include "tavrin/byte_order.h"
#include "tavrin/catalogue.h"
#include "tavrin/opcodes.h"
#include "tavrin/vcb_header.h"
#include "wire/hex_text.h"

namespace tavrin::node {
namespace {

// Where a conversation verb's block holds the TP id (8 bytes) and the conversation id (4 bytes);
// 10 + 8 = 18, so the second follows the first directly. ALLOCATE and RECEIVE_ALLOCATE use the
// offsets of their own layouts instead.
constexpr std::size_t kTpIdField = 10;
constexpr std::size_t kConvIdField = 18;

// True when the whole field lies inside the block: 4 bytes at offset 18 need a block of at least
// 22 bytes. Every read of a block here depends on this test, because the block's length is the
// program's choice.
bool holds(const std::vector<std::uint8_t>& block, std::size_t offset, std::size_t width) {
  return block.size() >= offset + width;
}

// The conversation the block names at tp_id_at and conv_id_at: the program's name for it, the
// node's id and its state; empty when the block names none there is.
struct Named {
  std::string conversation;
  std::uint32_t id = 0;
  std::string state;
};

// Looks the pair up in the engine as it stands at the moment of the call, so calling it before and
// after the verb shows the change of state. A conversation id of 0 counts as naming none. When the
// engine finds no such program or conversation, the id stays the one in the block and the state
// reads "reset".
Named named(NodeEngine& engine, std::uint64_t session, const std::vector<std::uint8_t>& block,
            std::size_t tp_id_at, std::size_t conv_id_at) {
  Named out;
  if (!holds(block, tp_id_at, 8) || !holds(block, conv_id_at, 4)) return out;
  const std::uint32_t conv_id = get_host32(block.data() + conv_id_at);
  if (conv_id == 0) return out;
  TpId tp_id{};
  std::copy_n(block.data() + tp_id_at, tp_id.size(), tp_id.begin());
  out.conversation = wire::hex_text(tp_id) + "/" +
                     wire::hex_text(std::span(block.data() + conv_id_at, 4));
  TransactionProgram* tp = engine.find_tp(session, tp_id);
  ConversationEnd* end = tp == nullptr ? nullptr : engine.find_end(*tp, conv_id);
  out.id = end != nullptr ? end->id() : conv_id;
  out.state = end != nullptr ? end_state_word(end->state()) : "reset";
  return out;
}

void put(wire::TraceEvent& event, std::string name, std::string value) {
  event.parameters.push_back({std::move(name), std::move(value)});
}

// The parameters the program gave in the block, by verb.
void parameters(wire::TraceEvent& event, std::uint16_t opcode, const std::vector<std::uint8_t>& b) {
  const std::uint8_t* at = b.data();
  switch (opcode) {
    case op::kAllocate:
      // This one test stands for every field read in this case, so it must be on the field that
      // ends furthest in the block. The TP_STARTED and RECEIVE_ALLOCATE cases follow the same
      // rule.
      if (!holds(b, allocate::kFqPartnerLuName, allocate::kFqPartnerLuNameWidth)) return;
      put(event, "partner_lu_alias",
          read_ascii_field(at + allocate::kPartnerLuAlias, allocate::kPartnerLuAliasWidth));
      put(event, "fq_partner_lu_name",
          read_ebcdic_field(at + allocate::kFqPartnerLuName, allocate::kFqPartnerLuNameWidth));
      put(event, "mode_name",
          read_ebcdic_field(at + allocate::kModeName, allocate::kModeNameWidth));
      put(event, "tp_name", read_ebcdic_field(at + allocate::kTpName, allocate::kTpNameWidth));
      put(event, "conversation_type",
          at[allocate::kConversationType] == allocate::kMapped ? "mapped" : "basic");
      put(event, "sync_level",
          at[allocate::kSyncLevel] == allocate::kSyncConfirm ? "confirm" : "none");
      return;
    case op::kTpStarted:
      if (!holds(b, tp_started::kTpName, tp_started::kTpNameWidth)) return;
      put(event, "lu_alias",
          read_ascii_field(at + tp_started::kLuAlias, tp_started::kLuAliasWidth));
      put(event, "tp_name", read_ebcdic_field(at + tp_started::kTpName, tp_started::kTpNameWidth));
      return;
    case op::kReceiveAllocate:
      if (!holds(b, receive_allocate::kTpName, receive_allocate::kTpNameWidth)) return;
      put(event, "tp_name",
          read_ebcdic_field(at + receive_allocate::kTpName, receive_allocate::kTpNameWidth));
      return;
    case op::kSendData:
      if (holds(b, send_data::kSendType, 1))
        put(event, "send_type", std::to_string(at[send_data::kSendType]));
      return;
    case op::kReceiveAndWait:
      if (holds(b, receive_and_wait::kMaxLength, 2)) {
        put(event, "max_length", std::to_string(get_host16(at + receive_and_wait::kMaxLength)));
      }
      return;
    case op::kDeallocate:
      if (holds(b, deallocate::kDeallocType, 1)) {
        put(event, "dealloc_type", std::to_string(at[deallocate::kDeallocType]));
      }
      return;
    case op::kPrepareToReceive:
      if (holds(b, prepare_to_receive::kPtrType, 1)) {
        put(event, "ptr_type", std::to_string(at[prepare_to_receive::kPtrType]));
      }
      return;
    default: return;
  }
}

}  // namespace

VerbHandler::Reply traced_verb(Tracer& tracer, NodeEngine& engine, std::uint64_t session,
                               const wire::VerbRequest& request, VerbHandler::Reply reply) {
  // Shared, because the reply is a std::function, which must be copyable, and its body still has
  // to fill in the event.
  auto event = std::make_shared<wire::TraceEvent>();
  event->unix_time_us = trace_clock_us();
  event->interface = "APPC";
  event->behind = request.behind;
  const std::vector<std::uint8_t>& block = request.block;
  // A block too short to hold an opcode is traced as opcode 0.
  const std::uint16_t opcode =
      holds(block, vcb::kOpcode, 2) ? get_be16(block.data() + vcb::kOpcode) : 0;
  const catalogue::Verb* row = catalogue::find_verb(opcode);
  char unknown[16];
  std::snprintf(unknown, sizeof unknown, "verb %04X", opcode);
  event->call = row != nullptr ? std::string(row->name) : std::string(unknown);
  // The node operator's verbs carry the management key: none of their fields is shown.
  const bool management = row == nullptr || row->kind == catalogue::VerbKind::kOperator;
  // A verb without a catalogue row counts as management here, so neither its fields nor its data
  // are shown.
  if (!management) {
    parameters(*event, opcode, block);
    if (holds(block, vcb::kOpext, 1) && row != nullptr &&
        row->kind == catalogue::VerbKind::kConversation) {
      put(*event, "form", block[vcb::kOpext] == vcb::kOpextMapped ? "mapped" : "basic");
    }
    event->data_in = trace_data(request.data_in);
  }
  const bool on_conversation = row != nullptr && row->kind == catalogue::VerbKind::kConversation;
  if (on_conversation) {
    // Must be read now: once the verb has been performed, the state before it is lost.
    const Named before = named(engine, session, block, kTpIdField, kConvIdField);
    event->conversation = before.conversation;
    event->conversation_id = before.id;
    event->state_before = before.state;
  }
  const auto started = std::chrono::steady_clock::now();
  // The request is not captured, since it is a reference that may be gone when the reply comes.
  // The event is moved out when it is recorded, so the reply may be called just once.
  return [&tracer, &engine, session, event, opcode, on_conversation, management, started,
          reply = std::move(reply)](wire::VerbReply answered) {
    event->duration_us =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                       std::chrono::steady_clock::now() - started)
                                       .count());
    const std::vector<std::uint8_t>& out = answered.block;
    if (holds(out, vcb::kSecondaryRc, 4)) {
      event->primary_rc = get_be16(out.data() + vcb::kPrimaryRc);
      event->secondary_rc = get_be32(out.data() + vcb::kSecondaryRc);
    }
    if (!management) event->data_out = trace_data(answered.data_out);
    Named after;
    // These two verbs learn their conversation from the answer, so it is read from the reply's
    // block.
    if (opcode == op::kAllocate) {
      after = named(engine, session, out, allocate::kTpId, allocate::kConvId);
    } else if (opcode == op::kReceiveAllocate) {
      after = named(engine, session, out, receive_allocate::kTpId, receive_allocate::kConvId);
    } else if (on_conversation) {
      after = named(engine, session, out, kTpIdField, kConvIdField);
    }
    // When the reply names no conversation, the one noted from the request stays and no state
    // after is set.
    if (!after.conversation.empty()) {
      event->conversation = after.conversation;
      event->conversation_id = after.id;
      event->state_after = after.state;
    }
    if ((answered.flags & wire::kReplyTakeAhead) != 0) {
      put(*event, "answered_from", "records sent ahead");
    }
    if (opcode == op::kReceiveAndWait && holds(out, receive_and_wait::kWhatReceived, 2)) {
      char what[8];
      std::snprintf(what, sizeof what, "%04X",
                    get_be16(out.data() + receive_and_wait::kWhatReceived));
      put(*event, "what_received", what);
    }
    // Recorded first, so the event is with the tracer before the program can act on the answer;
    // the reply's block is moved away last because the lines above read it.
    tracer.record(session, std::move(*event));
    reply(std::move(answered));
  };
}

}  // namespace tavrin::node
