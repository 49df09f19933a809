#include "cpic_exchange.h"

#include <algorithm>
#include <cstring>

#include "node_connection.h"
#include "tavrin/catalogue.h"
#include "tavrin/cpic/values.h"
#include "wire/service_calls.h"

namespace tavrin::client {
namespace {

// The longest buffers the node takes in one CMSEND and gives in one CMRCV.
constexpr std::size_t kLongestSend = catalogue::call(catalogue::CpicCall::kCMSEND).longest;
constexpr std::size_t kLongestReceive = catalogue::call(catalogue::CpicCall::kCMRCV).longest;

void read_behind_replies_into_mirrors() {
  static const bool set = [] {
    set_frame_reader(wire::LocalKind::kCallReply, note_behind_reply);
    set_frame_reader(wire::LocalKind::kRecordAhead, note_record_ahead);
    return true;
  }();
  (void)set;
}

// A send that gives the partner the permission to send and waits for no confirmation.
bool prepares_to_receive_at_once(const cpic_rules::Characteristics& traits) {
  return traits.send_type == CM_SEND_AND_PREP_TO_RECEIVE &&
         (traits.prepare_to_receive_type == CM_PREP_TO_RECEIVE_FLUSH ||
          (traits.prepare_to_receive_type == CM_PREP_TO_RECEIVE_SYNC_LEVEL &&
           traits.sync_level == CM_NONE));
}

ConversationId id_of(const unsigned char* conversation_id) {
  ConversationId id{};
  std::copy_n(conversation_id, id.size(), id.begin());
  return id;
}

}  // namespace

CallReach call_node(wire::CallRequest& request, wire::CallReply& reply) {
  read_behind_replies_into_mirrors();
  reply = wire::CallReply{};
  reply.conversation_id = request.conversation_id;
  if (ConversationMirror* mirror = find_mirror(request.conversation_id);
      mirror != nullptr && mirror->deferred) {
    reply.return_code = *mirror->deferred;
    mirror->deferred.reset();
    return CallReach::kReached;
  }
  carry_characteristics(request);
  std::span<const std::uint8_t> payload;
  const ExchangeResult result = exchange(wire::encode(request), payload);
  if (result != ExchangeResult::kOk ||
      !wire::decode(payload, reply) ||
      reply.data_out.size() > request.out_capacity) {
    reply = wire::CallReply{};
    reply.return_code = CM_PRODUCT_SPECIFIC_ERROR;
    return result == ExchangeResult::kNoNode ? CallReach::kNoNode : CallReach::kReached;
  }
  if (!wire::is_service_call(request.call)) {
    note_reply(reply, request.call == static_cast<std::uint16_t>(catalogue::CpicCall::kCMRCV) &&
                          (reply.flags & wire::kReplyTakeAhead) == 0);
  }
  return CallReach::kReached;
}

Behind send_behind(wire::CallRequest& request, const std::uint8_t* data, std::size_t length) {
  read_behind_replies_into_mirrors();
  auto may_go_behind = [&request, length] {
    const ConversationMirror* m = find_mirror(request.conversation_id);
    return m != nullptr && m->send_behind && m->allocated && !m->deferred &&
           m->traits.conversation_type == CM_MAPPED_CONVERSATION &&
           (m->traits.send_type == CM_BUFFER_DATA || m->traits.send_type == CM_SEND_AND_FLUSH ||
            prepares_to_receive_at_once(m->traits)) &&
           (m->state == CM_SEND_STATE || m->state == CM_SEND_PENDING_STATE) &&
           length <= kLongestSend;
  };
  if (!may_go_behind()) return Behind::kNotBehind;
  // What the node sent meanwhile may end the sends behind.
  if (!take_arrived_frames(kSendBehindReadApart)) return Behind::kNodeLost;
  if (!may_go_behind()) return Behind::kNotBehind;
  if (!room_behind(length)) return Behind::kNodeLost;
  // A reply read to make room may have refused an earlier send.
  if (!may_go_behind()) return Behind::kNotBehind;
  request.behind = true;
  request.value = static_cast<std::int32_t>(length);
  carry_characteristics(request);
  ConversationMirror* mirror = find_mirror(request.conversation_id);
  const bool buffered = mirror->traits.send_type == CM_BUFFER_DATA;
  if (!write_behind(wire::encode_head(request, length), data, length, buffered)) {
    return Behind::kNodeLost;
  }
  mirror->state = prepares_to_receive_at_once(mirror->traits) ? CM_RECEIVE_STATE : CM_SEND_STATE;
  return Behind::kWritten;
}

namespace {

// A receive may be answered here: the conversation is mapped, in Receive state, and no fault waits
// for the program's calls.
bool answers_here(const ConversationMirror& m) {
  return m.answer_here && m.allocated && m.state == CM_RECEIVE_STATE &&
         m.traits.conversation_type == CM_MAPPED_CONVERSATION;
}

// And it may wait here for what the node sends: nothing is here, it is a receive that waits, and
// neither the node's word nor a refused send behind sends it to the node.
bool waits_here(const ConversationMirror& m) {
  return m.ahead.empty() && answers_here(m) && m.traits.receive_type == CM_RECEIVE_AND_WAIT &&
         !m.pass && !m.deferred;
}

bool wait_is_over(const void* context) {
  const ConversationMirror* m = find_mirror(*static_cast<const ConversationId*>(context));
  return m == nullptr || !waits_here(*m);
}

}  // namespace

AheadAnswer receive_ahead(const ConversationId& id, bool told, unsigned char* buffer,
                          std::size_t requested, ReceivedAhead& out) {
  read_behind_replies_into_mirrors();
  if (requested > kLongestReceive) return AheadAnswer::kNotHere;
  ConversationMirror* m = find_mirror(id);
  if (!told && (m == nullptr || m->ahead.empty())) {
    // A receive that waits here reads what has come as it waits.
    if (m == nullptr || !waits_here(*m)) {
      if (!take_arrived_frames()) return AheadAnswer::kNotHere;
      m = find_mirror(id);
    }
    if (m != nullptr && waits_here(*m)) {
      if (!wait_for_frames(wait_is_over, &id)) return AheadAnswer::kNodeLost;
      m = find_mirror(id);
    }
  }
  if (m == nullptr || m->ahead.empty()) return AheadAnswer::kNotHere;
  if (!told && !answers_here(*m)) return AheadAnswer::kNotHere;
  ConversationMirror::Record& front = m->ahead.front();
  const std::size_t available = front.data.size() - m->front_taken;
  const std::size_t take = std::min(available, requested);
  if (take > 0) std::memcpy(buffer, front.data.data() + m->front_taken, take);
  out.received_length = static_cast<CM_INT32>(take);
  out.status_received = CM_NO_STATUS_RECEIVED;
  m->taken_untold += static_cast<std::uint32_t>(take);
  if (take < available) {
    out.data_received = CM_INCOMPLETE_DATA_RECEIVED;
    m->front_taken += take;
  } else {
    out.data_received = CM_COMPLETE_DATA_RECEIVED;
    const std::uint8_t then = front.then;
    m->ahead.pop_front();
    m->front_taken = 0;
    if ((then & wire::kAheadThenSend) != 0) {
      // The permission to send came with the record: the node hears so ahead of the program's
      // next call.
      out.status_received = CM_SEND_RECEIVED;
      m->state = CM_SEND_PENDING_STATE;
      m->send_behind = (then & wire::kAheadSendBehind) != 0;
      m->pass = false;
      hold_notice(wire::encode(wire::AheadTaken{{wire::AheadRef::Api::kCpic, id, 0},
                                                m->taken_untold, true}));
      m->taken_untold = 0;
      return AheadAnswer::kAnswered;
    }
  }
  // The node sends more once it hears what was taken, in steps of half its window (see
  // tell_records_taken).
  if (m->taken_untold >= wire::kMaxAheadBytes / 2) tell_records_taken(id, *m);
  return AheadAnswer::kAnswered;
}

std::uint32_t records_ahead_taken(const ConversationId& id) {
  const ConversationMirror* m = find_mirror(id);
  return m != nullptr ? m->ahead_seen - static_cast<std::uint32_t>(m->ahead.size()) : 0;
}

ConversationMirror* local_mirror(const unsigned char* conversation_id) {
  if (conversation_id == nullptr) return nullptr;
  ConversationMirror* mirror = find_mirror(id_of(conversation_id));
  return mirror != nullptr && mirror->answer_here ? mirror : nullptr;
}

}  // namespace tavrin::client
