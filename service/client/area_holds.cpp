/*
 * Numbers kept records consecutively, so number minus first_ is the deque index, and returns ring
 * space from the oldest end only.
 */
#include "area_holds.h"

#include <optional>

namespace tavrin::client {

std::uint64_t AreaHolds::hold(std::uint64_t end) {
  holds_.push_back({end, false});
  return first_ + holds_.size() - 1;
}

void AreaHolds::drop(std::uint64_t number) {
  if (number < first_ || number - first_ >= holds_.size()) return;
  holds_[static_cast<std::size_t>(number - first_)].dropped = true;
  std::optional<std::uint64_t> free_to;
  while (!holds_.empty() && holds_.front().dropped) {
    free_to = holds_.front().end;
    holds_.pop_front();
    ++first_;
  }
  // With ends 100 and 200, dropping the second publishes nothing; dropping the first then
  // publishes 200 once.
  if (free_to) from_node.taken(*free_to, 0);
}

}  // namespace tavrin::client
