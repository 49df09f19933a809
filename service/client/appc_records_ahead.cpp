#include "appc_records_ahead.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <span>
#include <vector>

#include "node_connection.h"
#include "tavrin/blocks/receive_and_wait.h"
#include "tavrin/byte_order.h"
#include "tavrin/return_codes.h"
#include "tavrin/vcb_header.h"

namespace tavrin::client::appc_ahead {
namespace {

constexpr std::size_t kTpIdField = 10;
constexpr std::size_t kConvIdField = 18;

struct Record {
  ReceivedData data;       // kept where it came (node_connection.h)
  std::uint8_t then = 0;   // wire::kAhead*
  bool data_done = false;  // the data was received; the permission to send is still to be
};

struct Conversation {
  bool receiving = false;    // mapped and in Receive state, as the last reply said
  bool answer_here = false;  // and no fault waits for its receives
  bool pass = false;         // the node said its next receive is for the node
  std::deque<Record> ahead;
  std::size_t front_taken = 0;
  std::uint32_t seen = 0;
  std::uint32_t taken_untold = 0;
};

struct Conversations {
  std::uint64_t connection = 0;
  std::map<wire::AheadRef, Conversation> by_ref;
};

// The conversations of the connection open now; those of an earlier one are forgotten.
std::map<wire::AheadRef, Conversation>& conversations() {
  static Conversations all;
  if (all.connection != connection_number()) {
    all.by_ref.clear();
    all.connection = connection_number();
  }
  return all.by_ref;
}

Conversation* find(const wire::AheadRef& ref) {
  auto& by_ref = conversations();
  const auto it = by_ref.find(ref);
  return it == by_ref.end() ? nullptr : &it->second;
}

// What the node sends unasked about the program's APPC conversations.
void note_unasked(std::span<const std::uint8_t> payload) {
  switch (wire::payload_kind(payload).value_or(wire::LocalKind::kHello)) {
    case wire::LocalKind::kRecordAhead: {
      wire::RecordAhead record;
      std::span<const std::uint8_t> data;
      if (!wire::decode_view_for(payload, wire::AheadRef::Api::kAppc, record, received_area(),
                                 data)) {
        return;
      }
      Conversation& conversation = conversations()[record.conversation];
      ++conversation.seen;
      conversation.pass = false;
      conversation.ahead.push_back(Record{keep_received(data), record.then});
      return;
    }
    case wire::LocalKind::kPassReceive: {
      wire::PassReceive pass;
      if (!wire::decode_for(payload, wire::AheadRef::Api::kAppc, pass)) return;
      conversations()[pass.conversation].pass = true;
      return;
    }
    case wire::LocalKind::kSendBehindEnded: {
      // An error came after a permission to send that is here: the send after it is passed.
      wire::SendBehindEnded ended;
      if (!wire::decode_for(payload, wire::AheadRef::Api::kAppc, ended)) return;
      if (Conversation* c = find(ended.conversation)) {
        for (Record& record : c->ahead) record.then &= ~wire::kAheadSendBehind;
      }
      return;
    }
    default: return;
  }
}

void tell_taken(const wire::AheadRef& ref, Conversation& c) {
  if (c.taken_untold == 0) return;
  const wire::AheadTaken notice{ref, c.taken_untold, false};
  c.taken_untold = 0;
  write_notice(wire::encode(notice));
}

// A receive may wait here for what the node sends when it would answer it here and the node has
// not said it is for the node.
bool waits_here(const Conversation& c) {
  return c.ahead.empty() && c.receiving && c.answer_here && !c.pass;
}

struct Wait {
  wire::AheadRef ref;
  StopWaiting stop;
};

bool wait_is_over(const void* context) {
  const Wait& wait = *static_cast<const Wait*>(context);
  const Conversation* c = find(wait.ref);
  return c == nullptr || !waits_here(*c) || wait.stop(wait.ref);
}

}  // namespace

void read_records() {
  static const bool set = [] {
    set_frame_reader(wire::LocalKind::kRecordAhead, note_unasked);
    return true;
  }();
  (void)set;
}

wire::AheadRef conversation_of(const std::uint8_t* block) {
  wire::AheadRef ref{wire::AheadRef::Api::kAppc, {}, get_host32(block + kConvIdField)};
  std::copy_n(block + kTpIdField, ref.id.size(), ref.id.begin());
  return ref;
}

Received receive(std::uint8_t* block, std::uint8_t* data, std::size_t capacity, bool told,
                 StopWaiting stop) {
  read_records();
  Received received;
  if (block[vcb::kOpext] != vcb::kOpextMapped || connection_number() == 0) return received;
  const wire::AheadRef ref = conversation_of(block);
  Conversation* c = find(ref);
  if (!told && (c == nullptr || c->ahead.empty())) {
    // A receive that waits here reads what has come as it waits.
    if (c == nullptr || !waits_here(*c) || stop(ref)) {
      if (!take_arrived_frames()) return received;
      c = find(ref);
    }
    if (c != nullptr && waits_here(*c) && !stop(ref)) {
      const Wait wait{ref, stop};
      if (!wait_for_frames(wait_is_over, &wait)) {
        received.answer = Received::Answer::kNodeLost;
        return received;
      }
      c = find(ref);
    }
  }
  if (c == nullptr || c->ahead.empty()) return received;
  if (!told && !(c->receiving && c->answer_here)) return received;

  const std::size_t requested =
      std::min<std::size_t>(get_host16(block + receive_and_wait::kMaxLength), capacity);
  Record& front = c->ahead.front();
  const std::size_t available = front.data.size() - c->front_taken;
  const std::size_t take = front.data_done ? 0 : std::min(available, requested);
  if (take > 0) std::memcpy(data, front.data.data() + c->front_taken, take);
  std::uint16_t what = wr::kDataComplete;
  const bool then_send = (front.then & wire::kAheadThenSend) != 0;
  bool whole = false;  // nothing of the record is left for a later receive
  if (front.data_done) {
    what = wr::kSend;  // the permission to send, alone after the record
    received.turn = whole = true;
  } else if (take < available) {
    what = wr::kDataIncomplete;
    c->front_taken += take;
  } else if (then_send && block[receive_and_wait::kStatusWithData] == 0) {
    front.data_done = true;  // the permission to send is the next receive's
    front.data.clear();
    c->front_taken = 0;
  } else {
    whole = true;
    if (then_send) {
      what |= wr::kSend;
      received.turn = true;
    }
  }
  received.send_behind = received.turn && (front.then & wire::kAheadSendBehind) != 0;
  if (whole) {
    c->ahead.pop_front();
    c->front_taken = 0;
  }
  put_be16(block + vcb::kPrimaryRc, rc::kOk);
  put_be32(block + vcb::kSecondaryRc, 0);
  put_be16(block + receive_and_wait::kWhatReceived, what);
  put_host16(block + receive_and_wait::kDataLength, static_cast<std::uint16_t>(take));
  block[receive_and_wait::kRtsReceived] = 0;  // a later verb tells a request to send
  received.answer = Received::Answer::kAnswered;

  c->taken_untold += static_cast<std::uint32_t>(take);
  if (received.turn) {
    // The conversation is in Send state now: the node hears so ahead of the program's next verb.
    c->receiving = false;
    c->pass = false;
    hold_notice(wire::encode(wire::AheadTaken{ref, c->taken_untold, true}));
    c->taken_untold = 0;
    return received;
  }
  // The node sends more once it hears what was taken: told in steps of half its window, so that
  // the node is not woken for every record. The node stops only with its whole window on its way
  // here, waiting or taken untold, so the step is always reached.
  if (c->taken_untold >= wire::kMaxAheadBytes / 2) tell_taken(ref, *c);
  return received;
}

std::uint32_t taken(const wire::AheadRef& conversation) {
  read_records();
  const Conversation* c = find(conversation);
  if (c == nullptr) return 0;
  return c->seen - static_cast<std::uint32_t>(c->ahead.size());
}

void note_reply(const wire::AheadRef& conversation, std::uint32_t flags, bool receive) {
  Conversation& c = conversations()[conversation];
  const bool receiving = (flags & wire::kReplyReceiving) != 0;
  c.receiving = receiving;
  c.answer_here = (flags & wire::kReplyAnswerHere) != 0;
  if (receive) c.pass = false;
  // Records ahead wait only in Receive state: a verb that left it (a send error) purged them.
  // The node hears of them as taken, so that its window for the conversation is whole again.
  if (!receiving) {
    for (const auto& record : c.ahead) {
      c.taken_untold += static_cast<std::uint32_t>(record.data.size());
    }
    if (!c.ahead.empty()) c.taken_untold -= static_cast<std::uint32_t>(c.front_taken);
    tell_taken(conversation, c);
    c.ahead.clear();
    c.front_taken = 0;
  }
}

void note_receiving(const wire::AheadRef& conversation) {
  conversations()[conversation].receiving = true;
}

void forget_program(const std::uint8_t* tp_id) {
  std::erase_if(conversations(), [tp_id](const auto& item) {
    return std::equal(item.first.id.begin(), item.first.id.end(), tp_id);
  });
}

}  // namespace tavrin::client::appc_ahead
