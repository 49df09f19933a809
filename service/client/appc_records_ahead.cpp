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

struct Conversation {
  bool receiving = false;    // mapped and in Receive state, as the last reply said
  bool answer_here = false;  // and no fault waits for its receives
  std::deque<std::vector<std::uint8_t>> ahead;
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

void note_record(std::span<const std::uint8_t> payload) {
  wire::RecordAhead record;
  if (!wire::decode(payload, record) || record.conversation.api != wire::AheadRef::Api::kAppc) {
    return;
  }
  Conversation& conversation = conversations()[record.conversation];
  ++conversation.seen;
  conversation.ahead.push_back(std::move(record.data));
}

void tell_taken(const wire::AheadRef& ref, Conversation& c) {
  if (c.taken_untold == 0) return;
  const wire::AheadTaken notice{ref, c.taken_untold};
  c.taken_untold = 0;
  write_notice(wire::encode(notice));
}

}  // namespace

void read_records() {
  static const bool set = [] {
    set_frame_reader(wire::LocalKind::kRecordAhead, note_record);
    return true;
  }();
  (void)set;
}

wire::AheadRef conversation_of(const std::uint8_t* block) {
  wire::AheadRef ref{wire::AheadRef::Api::kAppc, {}, get_host32(block + kConvIdField)};
  std::copy_n(block + kTpIdField, ref.id.size(), ref.id.begin());
  return ref;
}

bool receive(std::uint8_t* block, std::uint8_t* data, std::size_t capacity, bool told) {
  read_records();
  if (block[vcb::kOpext] != vcb::kOpextMapped || connection_number() == 0) return false;
  const wire::AheadRef ref = conversation_of(block);
  auto& by_ref = conversations();
  auto it = by_ref.find(ref);
  if (!told && (it == by_ref.end() || it->second.ahead.empty())) {
    if (!take_arrived_frames()) return false;
    it = conversations().find(ref);
  }
  if (it == conversations().end() || it->second.ahead.empty()) return false;
  Conversation& c = it->second;
  if (!told && !(c.receiving && c.answer_here)) return false;

  const std::size_t requested =
      std::min<std::size_t>(get_host16(block + receive_and_wait::kMaxLength), capacity);
  const std::vector<std::uint8_t>& front = c.ahead.front();
  const std::size_t available = front.size() - c.front_taken;
  const std::size_t take = std::min(available, requested);
  if (take > 0) std::memcpy(data, front.data() + c.front_taken, take);
  std::uint16_t what = wr::kDataComplete;
  if (take < available) {
    what = wr::kDataIncomplete;
    c.front_taken += take;
  } else {
    c.ahead.pop_front();
    c.front_taken = 0;
  }
  put_be16(block + vcb::kPrimaryRc, rc::kOk);
  put_be32(block + vcb::kSecondaryRc, 0);
  put_be16(block + receive_and_wait::kWhatReceived, what);
  put_host16(block + receive_and_wait::kDataLength, static_cast<std::uint16_t>(take));
  block[receive_and_wait::kRtsReceived] = 0;  // a later verb tells a request to send

  // The node sends more once it hears what was taken: told in steps of a quarter of its window,
  // so that the node is not woken for every record. While the node waits for a notice, at least
  // three quarters of its window are on their way here or waiting, so the step is always reached.
  c.taken_untold += static_cast<std::uint32_t>(take);
  if (c.taken_untold >= wire::kMaxAheadBytes / 4) tell_taken(ref, c);
  return true;
}

std::uint32_t taken(const wire::AheadRef& conversation) {
  read_records();
  const auto& by_ref = conversations();
  const auto it = by_ref.find(conversation);
  if (it == by_ref.end()) return 0;
  return it->second.seen - static_cast<std::uint32_t>(it->second.ahead.size());
}

void note_reply(const wire::AheadRef& conversation, std::uint32_t flags) {
  auto& by_ref = conversations();
  const bool receiving = (flags & wire::kReplyReceiving) != 0;
  auto it = by_ref.find(conversation);
  if (it == by_ref.end()) {
    if (!receiving) return;
    it = by_ref.emplace(conversation, Conversation{}).first;
  }
  Conversation& c = it->second;
  c.receiving = receiving;
  c.answer_here = (flags & wire::kReplyAnswerHere) != 0;
  // Records ahead wait only in Receive state: a verb that left it (a send error) purged them.
  // The node hears of them as taken, so that its window for the conversation is whole again.
  if (!receiving) {
    for (const auto& record : c.ahead) {
      c.taken_untold += static_cast<std::uint32_t>(record.size());
    }
    if (!c.ahead.empty()) c.taken_untold -= static_cast<std::uint32_t>(c.front_taken);
    tell_taken(conversation, c);
    c.ahead.clear();
    c.front_taken = 0;
  }
}

void forget_program(const std::uint8_t* tp_id) {
  std::erase_if(conversations(), [tp_id](const auto& item) {
    return std::equal(item.first.id.begin(), item.first.id.end(), tp_id);
  });
}

}  // namespace tavrin::client::appc_ahead
