#include "loop_bridge.h"

#include <asio/post.hpp>

namespace tavrin::node {
namespace {

std::size_t units_of(const std::vector<Item>& items) {
  std::size_t units = 0;
  for (const auto& item : items) {
    if (item.kind == ItemKind::kData) units += item.data.size() + kDataItemCharge;
  }
  return units;
}

}  // namespace

LoopBridge& LoopBridge::make(asio::io_context& loop_a, Peer* a, asio::io_context& loop_b, Peer* b,
                             std::size_t a_backlog) {
  auto pair = std::shared_ptr<LoopBridge>(new LoopBridge(loop_a, loop_b));
  pair->self_ = pair;
  pair->first_.local_ = a;
  pair->second_.local_ = b;
  pair->first_.unconsumed_ = a_backlog;
  return *pair;
}

LoopBridge::Half& LoopBridge::Half::other() const {
  return this == &pair_.first_ ? pair_.second_ : pair_.first_;
}

void LoopBridge::Half::accept_items(std::vector<Item>&& items) {
  if (local_ == nullptr) return;
  unconsumed_ += units_of(items);
  // Each post holds the pair: it outlives the ends until the work queued for it has run.
  asio::post(other().loop_, [pair = pair_.self_, to = &other(), items = std::move(items)]() mutable {
    to->deliver(std::move(items));
  });
}

void LoopBridge::Half::data_consumed(std::size_t count) {
  if (count == 0 || local_ == nullptr) return;
  asio::post(other().loop_, [pair = pair_.self_, to = &other(), count] { to->consumed(count); });
}

void LoopBridge::Half::peer_gone() {
  if (local_ == nullptr) return;
  local_ = nullptr;
  asio::post(other().loop_, [pair = pair_.self_, to = &other()] { to->far_gone(); });
  pair_.side_gone();
}

void LoopBridge::Half::deliver(std::vector<Item>&& items) {
  if (local_ != nullptr) local_->accept_items(std::move(items));
}

void LoopBridge::Half::consumed(std::size_t count) {
  unconsumed_ -= std::min(unconsumed_, count);
  if (local_ != nullptr && unconsumed_ < kBacklogLow) local_->peer_drained();
}

void LoopBridge::Half::far_gone() {
  Peer* local = local_;
  if (local == nullptr) return;
  local_ = nullptr;
  local->peer_gone();
  pair_.side_gone();
}

void LoopBridge::side_gone() {
  // Both loops may get here; the second lets go of the pair, which the posts still queued hold.
  if (gone_.fetch_add(1, std::memory_order_acq_rel) == 1) {
    std::shared_ptr<LoopBridge> last = std::move(self_);
  }
}

}  // namespace tavrin::node
