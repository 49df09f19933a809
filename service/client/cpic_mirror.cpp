/*
 * Keeps one client-side record per conversation, in a map that belongs to a single node
 * connection. A reply that was waited for goes through note_reply, the one place that creates a
 * record or overwrites its state. Replies to sends written behind and frames sent unasked reach
 * the two readers at the end, which change a record that already exists and ignore unknown
 * conversations. Bytes of records ahead collect in taken_untold until tell_records_taken reports
 * them.
 */
#include "cpic_mirror.h"

#include <map>

#include "node_connection.h"

namespace tavrin::client {
namespace {

struct Mirrors {
  std::uint64_t connection = 0;
  std::map<ConversationId, ConversationMirror> by_id;
};

// The mirrors of the connection open now; those of an earlier connection are forgotten.
std::map<ConversationId, ConversationMirror>& mirrors() {
  // Lives for the whole process, so a pointer into the map holds until its entry is erased or the
  // first lookup after a reconnect clears the map.
  static Mirrors all;
  const std::uint64_t now = connection_number();
  if (all.connection != now) {
    all.by_id.clear();
    all.connection = now;
  }
  return all.by_id;
}

}  // namespace

ConversationMirror* find_mirror(const ConversationId& id) {
  if (connection_number() == 0) return nullptr;
  auto& by_id = mirrors();
  const auto it = by_id.find(id);
  return it == by_id.end() ? nullptr : &it->second;
}

void carry_characteristics(wire::CallRequest& request) {
  ConversationMirror* mirror = find_mirror(request.conversation_id);
  if (mirror == nullptr || !mirror->changed) return;
  // Must run before the request is encoded: the flag is cleared here, so a later call would not
  // carry these changes again.
  request.characteristics = cpic_rules::encode(mirror->traits);
  mirror->changed = false;
}

void note_reply(const wire::CallReply& reply, bool receive) {
  if (reply.conversation_id == ConversationId{} || connection_number() == 0) return;
  auto& by_id = mirrors();
  // A reply without characteristics also ends the mirror, so later lookups give null.
  if ((reply.flags & wire::kReplyGone) != 0 || reply.characteristics.empty()) {
    by_id.erase(reply.conversation_id);
    return;
  }
  const auto traits = cpic_rules::decode(reply.characteristics);
  if (!traits) {
    by_id.erase(reply.conversation_id);
    return;
  }
  ConversationMirror& mirror = by_id[reply.conversation_id];
  // Records ahead wait only in Receive state: a call that left it (a send error) purged them.
  // The node hears of them as taken, so that its window for the conversation is whole again.
  if (reply.state != CM_RECEIVE_STATE) {
    for (const auto& record : mirror.ahead) {
      mirror.taken_untold += static_cast<std::uint32_t>(record.data.size());
    }
    // The front record's taken part is left out of the sum: with records of 100 and 50 bytes and
    // front_taken 30, this adds 150 - 30 = 120.
    if (!mirror.ahead.empty()) {
      mirror.taken_untold -= static_cast<std::uint32_t>(mirror.front_taken);
    }
    tell_records_taken(reply.conversation_id, mirror);
    mirror.ahead.clear();
    mirror.front_taken = 0;
  }
  mirror.traits = *traits;
  mirror.state = reply.state;
  mirror.allocated = (reply.flags & wire::kReplyAllocated) != 0;
  mirror.answer_here = (reply.flags & wire::kReplyAnswerHere) != 0;
  mirror.send_behind = (reply.flags & wire::kReplySendBehind) != 0;
  mirror.changed = false;
  if (receive) mirror.pass = false;
}

void tell_records_taken(const ConversationId& id, ConversationMirror& mirror) {
  if (mirror.taken_untold == 0) return;
  const wire::AheadTaken notice{{wire::AheadRef::Api::kCpic, id, 0}, mirror.taken_untold};
  // Reset before the write, so the same bytes are never reported twice.
  mirror.taken_untold = 0;
  write_notice(wire::encode(notice));
}

void note_behind_reply(std::span<const std::uint8_t> payload) {
  wire::CallReply reply;
  if (!wire::decode(payload, reply) || reply.return_code == CM_OK) return;
  ConversationMirror* mirror = find_mirror(reply.conversation_id);
  if (mirror == nullptr) return;
  // The first failure is kept; codes of later failed sends do not replace it.
  if (!mirror->deferred) mirror->deferred = reply.return_code;
  mirror->send_behind = false;
}

void note_record_ahead(std::span<const std::uint8_t> payload) {
  // A payload without a readable kind counts as kHello, which falls to the default and is ignored.
  switch (wire::payload_kind(payload).value_or(wire::LocalKind::kHello)) {
    case wire::LocalKind::kSendBehindEnded: {
      wire::SendBehindEnded ended;
      if (!wire::decode_for(payload, wire::AheadRef::Api::kCpic, ended)) return;
      ConversationMirror* mirror = find_mirror(ended.conversation.id);
      if (mirror == nullptr) return;
      mirror->send_behind = false;
      // Nor after a permission to send that is here.
      for (auto& record : mirror->ahead) record.then &= ~wire::kAheadSendBehind;
      return;
    }
    case wire::LocalKind::kPassReceive: {
      wire::PassReceive pass;
      if (!wire::decode_for(payload, wire::AheadRef::Api::kCpic, pass)) return;
      if (ConversationMirror* mirror = find_mirror(pass.conversation.id)) mirror->pass = true;
      return;
    }
    case wire::LocalKind::kRecordAhead: {
      wire::RecordAhead record;
      std::span<const std::uint8_t> data;
      if (!wire::decode_view_for(payload, wire::AheadRef::Api::kCpic, record, received_area(),
                                 data)) {
        return;
      }
      ConversationMirror* mirror = find_mirror(record.conversation.id);
      // Returning before keep_received leaves the frame's area space to be freed by the connection
      // code.
      if (mirror == nullptr) return;
      ++mirror->ahead_seen;
      mirror->pass = false;
      mirror->ahead.push_back({keep_received(data), record.then});
      return;
    }
    default: return;
  }
}

}  // namespace tavrin::client
