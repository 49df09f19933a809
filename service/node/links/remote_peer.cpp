#include "remote_peer.h"

#include <algorithm>

#include "links/link_items.h"
#include "links/conversation_router.h"
#include "links/session.h"
#include "wire/local_protocol.h"

namespace tavrin::node {
namespace {

// Acknowledgements go back in steps of this many bytes. A step no larger than the low mark of the
// sender's window means a held sender is always let go once its data has been received.
constexpr std::size_t kAckStep = 256 * 1024;
static_assert(kAckStep <= kBacklogLow);

// The units the engine counts are the link's.
static_assert(kDataItemCharge == wire::kItemCharge);
// A sender of this node is held once more than kBacklogHigh is unacknowledged, after a batch of
// at most what a program buffers and one send more: it never goes beyond the window.
static_assert(kBacklogHigh + kSendBufferLimit + kDataItemCharge +
                  std::max(wire::kMaxCallData, wire::kMaxVerbData) <=
              wire::kConversationWindow);
// The most items a conversation may hold from the far side: a window of empty records, and a
// margin for the indications that go with them.
constexpr std::size_t kMostHeldItems = wire::kConversationWindow / wire::kItemCharge + 1024;

std::size_t units_of(const wire::LinkItem& item) {
  return item.kind == wire::LinkItemKind::kData ? item.data.size() + wire::kItemCharge : 0;
}

}  // namespace

RemotePeer::RemotePeer(ConversationRouter& links, std::string link, wire::ConversationRef ref,
                       Session* session)
    : links_(links), link_(std::move(link)), ref_(ref), session_(session) {}

void RemotePeer::accept_items(std::vector<Item>&& items) {
  if (remote_gone_) return;
  // A batch goes in as few frames as the frame limits allow, in order.
  constexpr std::size_t kFrameBudget = wire::kMaxLinkPayload / 2;
  wire::LinkItems message;
  message.conversation = ref_;
  std::size_t bytes = 0;
  for (auto& item : items) {
    if (!message.items.empty() &&
        (message.items.size() == wire::kMaxLinkItems || bytes + item.data.size() > kFrameBudget)) {
      links_.send_items(link_, std::move(message));
      message = wire::LinkItems{};
      message.conversation = ref_;
      bytes = 0;
    }
    if (item.kind == ItemKind::kData) unacknowledged_ += item.data.size() + kDataItemCharge;
    if (session_ != nullptr) {
      session_->bytes_sent += item.data.size();
      if (item.kind == ItemKind::kData) ++session_->data_items_sent;
    }
    bytes += item.data.size() + 16;
    message.items.push_back(to_link_item(std::move(item)));
  }
  if (!message.items.empty()) links_.send_items(link_, std::move(message));
}

void RemotePeer::peer_gone() {
  local_ = nullptr;
  if (local_gone_) return;
  local_gone_ = true;
  if (!remote_gone_) links_.send(link_, wire::LinkEnd{ref_});
  links_.peer_finished(this);
}

void RemotePeer::data_consumed(std::size_t count) {
  to_acknowledge_ += count;
  if (remote_gone_) return;
  if (to_acknowledge_ >= kAckStep) {
    links_.send(link_, wire::LinkAck{ref_, static_cast<std::uint32_t>(to_acknowledge_)});
    if (session_ != nullptr) ++session_->acks_sent;
    unreturned_ -= std::min(unreturned_, to_acknowledge_);
    to_acknowledge_ = 0;
  }
}

const char* RemotePeer::on_items(std::vector<wire::LinkItem>&& items) {
  std::size_t units = 0;
  for (const auto& in : items) {
    if (in.kind != wire::LinkItemKind::kData && !in.data.empty()) {
      return "sent data in an item that is not a data item";
    }
    units += units_of(in);
  }
  if (units > wire::kConversationWindow - std::min(unreturned_, wire::kConversationWindow)) {
    return "sent beyond its pacing window";
  }
  if (local_ != nullptr && local_->held_items() + items.size() > kMostHeldItems) {
    return "sent more items than its pacing window allows";
  }
  unreturned_ += units;
  std::vector<Item> converted;
  converted.reserve(items.size());
  for (auto& in : items) {
    Item item;
    if (!from_link_item(std::move(in), item)) continue;
    if (session_ != nullptr) {
      session_->bytes_received += item.data.size();
      if (item.kind == ItemKind::kData) ++session_->data_items_received;
    }
    converted.push_back(std::move(item));
  }
  if (local_ != nullptr) local_->accept_items(std::move(converted));
  return nullptr;
}

void RemotePeer::on_ack(std::uint32_t bytes) {
  unacknowledged_ -= std::min<std::size_t>(unacknowledged_, bytes);
  if (session_ != nullptr) ++session_->acks_received;
  if (local_ != nullptr && unacknowledged_ < kBacklogLow) local_->peer_drained();
}

void RemotePeer::on_end() {
  if (remote_gone_) return;
  remote_gone_ = true;
  // The local end lets go of this peer as it is told; the far side hears that this side is done
  // too, so that both forget the conversation.
  if (!local_gone_) {
    local_gone_ = true;
    links_.send(link_, wire::LinkEnd{ref_});
  }
  if (local_ != nullptr) {
    Peer* local = local_;
    local_ = nullptr;
    local->peer_gone();
  }
  links_.peer_finished(this);
}

void RemotePeer::on_link_failed() {
  if (!remote_gone_) {
    remote_gone_ = true;
    if (local_ != nullptr) {
      Peer* local = local_;
      local_ = nullptr;
      Item failure = Item::of(ItemKind::kResourceFailure);
      failure.retry = true;
      local->accept_items({std::move(failure)});
      local->peer_gone();
    }
  }
  local_gone_ = true;
  local_ = nullptr;
}

}  // namespace tavrin::node
