// The records a program keeps in the ring its node writes into (wire/shared_area.h), and when
// their space goes back to the node. The node reuses ring space only up to the position the
// program publishes, and it writes in order; so the space goes back up to the end of the oldest
// record still kept: a record dropped while an older one is kept waits for it.
//
// Not thread-safe (the program's connection is used from one thread at a time).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "wire/shared_area.h"

namespace tavrin::client {

struct AreaHolds {
  // Keeps the record that ends at end in the ring (records are kept in the order the node wrote
  // them); its number, for drop.
  std::uint64_t hold(std::uint64_t end);
  // The record is no longer needed; the space of it and of every older record dropped goes back.
  // A number not kept is ignored.
  void drop(std::uint64_t number);

  std::unique_ptr<wire::SharedArea> area;  // the connection's area, kept while a record is
  wire::RingReader from_node;

 private:
  struct Hold {
    std::uint64_t end = 0;  // where the record's space ends in the ring
    bool dropped = false;
  };
  std::deque<Hold> holds_;  // oldest first
  std::uint64_t first_ = 0;  // the number of holds_.front()
};

}  // namespace tavrin::client
