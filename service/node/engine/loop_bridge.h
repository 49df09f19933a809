// The partner of a conversation end whose other side is owned by another of the node's event
// loops: a pair of peers, one on each loop, that hand everything across by posting it to the
// other loop's queue, so that neither loop ever touches the other's side.
//
// Each half serves one side on its own loop (a conversation end, or the link's RemotePeer) and
// stands, for it, for the side on the other loop: what its side hands over (accept_items) is
// posted to the other loop and given to the side there, in order. Pacing is the links' rule
// (links/remote_peer.h): what a side hands over and the far side has not taken counts as the
// half's backlog. A half tells the other what its side has taken (data_consumed, peer_drained,
// and every kReportStep items delivered) as the units its side holds no longer, with the items it
// still holds, so that the other half lets a held sender go on, passes the units taken to a
// RemotePeer (which acknowledges them on the link), and can say how many items the far side
// holds. What the side takes is told once kReportBytes have been taken since the last word (a
// sender is held only a window's worth beyond that), so that a round trip costs no notice. When
// a side lets go (peer_gone) the far side is told, on its loop, that its partner is gone. A half is only ever called on its own loop; the pair frees itself once both sides have
// let go and nothing for it is queued.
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
    // Peer, for the side on this half's loop.
    void accept_items(std::vector<Item>&& items) override;
    std::size_t backlog() const override { return sent_ - std::min(sent_, taken_far_); }
    void peer_drained() override { report(); }
    void peer_gone() override;
    void data_consumed(std::size_t count) override;
    void connect(Peer* other) override { local_ = other; }
    std::size_t held_items() const override {
      return held_far_ + (items_sent_ - std::min(items_sent_, items_delivered_far_));
    }

   private:
    friend class LoopBridge;
    static constexpr std::size_t kReportStep = 256;
    static constexpr std::size_t kReportBytes = 64 * 1024;
    static_assert(kReportBytes < kBacklogHigh - kBacklogLow);
    Half(LoopBridge& pair, asio::io_context& loop) : pair_(pair), loop_(loop) {}
    Half& other() const;
    // What this half's side has taken of what it was given, told to the other half.
    void report();
    // On this half's loop, from the other's.
    void deliver(std::vector<Item>&& items);
    void reported(std::size_t taken, std::size_t held, std::size_t items_delivered);
    void far_gone();

    LoopBridge& pair_;
    asio::io_context& loop_;
    Peer* local_ = nullptr;  // the side this half serves; null once it let go
    // Units and items this side handed over; of the units, how many the far side has taken, and
    // what the far side said it holds when it last told.
    std::size_t sent_ = 0;
    std::size_t taken_far_ = 0;
    std::size_t items_sent_ = 0;
    std::size_t held_far_ = 0;
    std::size_t items_delivered_far_ = 0;
    // Units and items given to this side.
    std::size_t delivered_ = 0;
    std::size_t items_delivered_ = 0;
    std::size_t unreported_items_ = 0;
    std::size_t reported_taken_ = 0;  // units this side had taken when last told
  };

  // A bridge between side a on loop_a and side b on loop_b, which are connected to it here:
  // a->connect(&first()) and b->connect(&second()) stay for the caller (each on its own loop).
  // b_held: what a has handed to b already and b has not taken (b's backlog, in units, and b's
  // held items), so that a stays paced by it.
  static LoopBridge& make(asio::io_context& loop_a, Peer* a, asio::io_context& loop_b, Peer* b,
                          std::size_t b_backlog, std::size_t b_held_items = 0);

  Half& first() { return first_; }
  Half& second() { return second_; }

 private:
  LoopBridge(asio::io_context& loop_a, asio::io_context& loop_b)
      : first_(*this, loop_a), second_(*this, loop_b) {}
  // A half's side let go; the second to do so releases the pair (once its queued work has run).
  void side_gone();

  Half first_;
  Half second_;
  std::shared_ptr<LoopBridge> self_;  // held until both sides let go
  std::atomic<int> gone_{0};
};

}  // namespace tavrin::node
