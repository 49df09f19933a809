/*
 * Carries batches, reports of what was taken and the end of a conversation between two event
 * loops, each as work posted to the other loop. A batch is counted when handed over and again when
 * delivered, and the receiving half reports running totals, from which the sending half works out
 * how far behind its partner is. Clearing local_ closes a half, and work that arrives later finds
 * it null and does little or nothing.
 */
#include "loop_bridge.h"

#include <algorithm>
#include <asio/post.hpp>

namespace tavrin::node {
namespace {

// Only data counts: two 100-byte records and a kSend make 2 * (100 + 64) = 328 units.
std::size_t units_of(const std::vector<Item>& items) {
  std::size_t units = 0;
  for (const auto& item : items) {
    if (item.kind == ItemKind::kData) units += item.data.size() + kDataItemCharge;
  }
  return units;
}

}  // namespace

LoopBridge& LoopBridge::make(asio::io_context& loop_a, Peer* a, asio::io_context& loop_b, Peer* b,
                             std::size_t b_backlog, std::size_t b_held_items) {
  auto pair = std::shared_ptr<LoopBridge>(new LoopBridge(loop_a, loop_b));
  pair->self_ = pair;
  pair->first_.local_ = a;
  pair->second_.local_ = b;
  pair->first_.sent_ = b_backlog;
  pair->first_.held_far_ = b_held_items;
  // Both halves start from the same figure, so nothing counts as taken yet: with 1000 here and b's
  // backlog down to 600, b has taken 400.
  pair->second_.delivered_ = b_backlog;
  return *pair;
}

LoopBridge::Half& LoopBridge::Half::other() const {
  return this == &pair_.first_ ? pair_.second_ : pair_.first_;
}

void LoopBridge::Half::accept_items(std::vector<Item>&& items) {
  if (local_ == nullptr) return;
  sent_ += units_of(items);
  items_sent_ += items.size();
  // Each post holds the pair: it outlives the sides until the work queued for it has run.
  asio::post(other().loop_,
             [pair = pair_.self_, to = &other(), items = std::move(items)]() mutable {
               to->deliver(std::move(items));
             });
}

void LoopBridge::Half::data_consumed(std::size_t count) {
  if (count == 0 || local_ == nullptr) return;
  // The total comes from the side's present backlog; count only tells that something was taken.
  const std::size_t taken = delivered_ - std::min(delivered_, local_->backlog());
  if (taken - std::min(taken, reported_taken_) >= kReportBytes) report();
}

void LoopBridge::Half::report() {
  if (local_ == nullptr) return;
  const std::size_t taken = delivered_ - std::min(delivered_, local_->backlog());
  const std::size_t held = local_->held_items();
  unreported_items_ = 0;
  reported_taken_ = taken;
  asio::post(other().loop_,
             [pair = pair_.self_, to = &other(), taken, held, delivered = items_delivered_] {
               to->reported(taken, held, delivered);
             });
}

void LoopBridge::Half::peer_gone() {
  if (local_ == nullptr) return;
  local_ = nullptr;
  // Posted before side_gone, which may empty self_, the pointer copied here.
  asio::post(other().loop_, [pair = pair_.self_, to = &other()] { to->far_gone(); });
  pair_.side_gone();
}

void LoopBridge::Half::deliver(std::vector<Item>&& items) {
  if (local_ == nullptr) return;
  // Counted first, since accept_items may lead straight back to data_consumed, which reads
  // delivered_.
  delivered_ += units_of(items);
  items_delivered_ += items.size();
  unreported_items_ += items.size();
  local_->accept_items(std::move(items));
  if (unreported_items_ >= kReportStep) report();
}

void LoopBridge::Half::reported(std::size_t taken, std::size_t held, std::size_t items_delivered) {
  held_far_ = held;
  items_delivered_far_ = std::max(items_delivered_far_, items_delivered);
  if (taken <= taken_far_) return;
  // Totals are cumulative: 500 after 300 passes on 200.
  const std::size_t newly = taken - taken_far_;
  taken_far_ = taken;
  if (local_ == nullptr) return;
  // A RemotePeer acknowledges what the far program took on the link; an end ignores it.
  local_->data_consumed(newly);
  if (local_ != nullptr && backlog() < kBacklogLow) local_->peer_drained();
}

void LoopBridge::Half::far_gone() {
  Peer* local = local_;
  if (local == nullptr) return;
  // Cleared before the call, so a peer_gone in return does nothing and this side is counted once.
  local_ = nullptr;
  local->peer_gone();
  pair_.side_gone();
}

void LoopBridge::side_gone() {
  // Both loops may get here; the second lets go of the pair, which the posts still queued hold.
  if (gone_.fetch_add(1, std::memory_order_acq_rel) == 1) {
    // The pair may be destroyed here, so callers touch nothing afterwards.
    std::shared_ptr<LoopBridge> last = std::move(self_);
  }
}

}  // namespace tavrin::node
