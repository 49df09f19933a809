// The partner of a conversation end whose other end is owned by another of the node's event
// loops: a pair of peers, one on each loop, that hand everything across by posting it to the
// other loop's queue, so that neither loop ever touches the other's end.
//
// Each half stands, on its own loop, for the end on the other loop: what its end hands over
// (accept_items) is posted to the other loop and given to the end there, in order. Pacing is the
// links' rule (links/remote_peer.h): data handed over and not yet taken by the far program counts
// as the half's backlog, and the far end's data_consumed calls come back as notices that let a
// held sender go on. When its end lets go (peer_gone) the far end is told, on its loop, that its
// partner is gone. A half is only ever called on its own loop; the pair frees itself once both
// ends have let go and nothing for it is queued.
#pragma once

#include <asio/io_context.hpp>
#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include "engine/conversation_end.h"

namespace tavrin::node {

class LoopBridge {
 public:
  class Half : public Peer {
   public:
    // Peer, for the end on this half's loop.
    void accept_items(std::vector<Item>&& items) override;
    std::size_t backlog() const override { return unconsumed_; }
    void peer_drained() override {}
    void peer_gone() override;
    void data_consumed(std::size_t count) override;

   private:
    friend class LoopBridge;
    Half(LoopBridge& pair, asio::io_context& loop) : pair_(pair), loop_(loop) {}
    Half& other() const;
    // On this half's loop, from the other's.
    void deliver(std::vector<Item>&& items);
    void consumed(std::size_t count);
    void far_gone();

    LoopBridge& pair_;
    asio::io_context& loop_;
    Peer* local_ = nullptr;       // the end this half serves; null once it let go
    std::size_t unconsumed_ = 0;  // units handed over, not yet taken by the far program
  };

  // A bridge between end a on loop_a and end b on loop_b, which are connected to it here:
  // a->connect(&first()) and b->connect(&second()) stay for the caller (each on its own loop).
  // a_backlog: what a has handed to b already and b's program has not taken (b's backlog), so that
  // a's sends stay paced by it.
  static LoopBridge& make(asio::io_context& loop_a, Peer* a, asio::io_context& loop_b, Peer* b,
                          std::size_t a_backlog);

  Half& first() { return first_; }
  Half& second() { return second_; }

 private:
  LoopBridge(asio::io_context& loop_a, asio::io_context& loop_b)
      : first_(*this, loop_a), second_(*this, loop_b) {}
  // A half's end let go; the second to do so releases the pair (once its queued work has run).
  void side_gone();

  Half first_;
  Half second_;
  std::shared_ptr<LoopBridge> self_;  // held until both ends let go
  std::atomic<int> gone_{0};
};

}  // namespace tavrin::node
