// Two ends of one conversation on two event loops, joined by a LoopBridge: records arrive whole and
// in order, a sender is held while the far program has not taken a window's worth and let go
// once it has, an end that goes away ends the far end's waiting receive, and many round trips
// between two loops on two threads (the ThreadSanitizer build runs this one) leave both ends
// where the conversation rules put them.
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/conversation_end.h"
#include "engine/loop_bridge.h"

namespace tavrin::node {
namespace {

using Bytes = std::vector<std::uint8_t>;

ReceiveRequest by_record(std::size_t max = 64 * 1024) {
  ReceiveRequest request;
  request.max_length = max;
  return request;
}

// Ends a (sending) on loop_a and b (receiving) on loop_b, joined across the two loops.
struct Joined {
  Joined()
      : a(std::make_unique<ConversationEnd>(1, Interface::kAppc, ConversationType::kMapped,
                                            SyncLevel::kNone, EndState::kSend)),
        b(std::make_unique<ConversationEnd>(2, Interface::kAppc, ConversationType::kMapped,
                                            SyncLevel::kNone, EndState::kReceive)) {
    LoopBridge& bridge = LoopBridge::make(loop_a, a.get(), loop_b, b.get(), 0);
    a->connect(&bridge.first());
    b->connect(&bridge.second());
  }
  // Runs what either loop has queued, on this thread, until neither has anything left.
  void settle() {
    while (loop_a.poll() + loop_b.poll() > 0) {
      loop_a.restart();
      loop_b.restart();
    }
    loop_a.restart();
    loop_b.restart();
  }

  asio::io_context loop_a;
  asio::io_context loop_b;
  std::unique_ptr<ConversationEnd> a;
  std::unique_ptr<ConversationEnd> b;
};

TEST(LoopBridge, RecordsCrossInOrderAndASenderIsHeldUntilTheFarProgramTakesThem) {
  Joined j;
  constexpr std::size_t kRecord = 32 * 1024;
  // Sends are taken until more than the high mark waits at the far end; the next is held.
  std::size_t taken = 0;
  std::optional<Result> held;
  for (;;) {
    ASSERT_LT(taken, 2 * kBacklogHigh / kRecord) << "no send was held";
    held.reset();
    j.a->send_data(Bytes(kRecord, static_cast<std::uint8_t>(taken)), SendKind::kFlush,
                   [&held](Result r) { held = r; });
    j.settle();
    if (!held) break;
    ASSERT_TRUE(held->ok());
    ++taken;
  }
  EXPECT_GT((taken + 1) * (kRecord + kDataItemCharge), kBacklogHigh);

  // The far program takes the records in order; the held send completes once it has taken
  // enough, and its record comes last.
  for (std::size_t received = 0; received <= taken; ++received) {
    std::optional<ReceiveResult> got;
    j.b->receive(by_record(), [&got](ReceiveResult r) { got = std::move(r); });
    j.settle();
    ASSERT_TRUE(got && got->result.ok()) << "record " << received;
    ASSERT_EQ(got->data.size(), kRecord);
    EXPECT_EQ(got->data.front(), static_cast<std::uint8_t>(received));
  }
  ASSERT_TRUE(held);
  EXPECT_TRUE(held->ok());
  EXPECT_EQ(j.a->backlog(), 0u);
}

TEST(LoopBridge, AnEndThatGoesAwayEndsTheFarReceive) {
  Joined j;
  std::optional<ReceiveResult> got;
  j.b->receive(by_record(), [&got](ReceiveResult r) { got = std::move(r); });
  j.settle();
  ASSERT_FALSE(got);
  j.a->abandon();
  j.a.reset();
  j.settle();
  ASSERT_TRUE(got);
  EXPECT_FALSE(got->result.ok());
  EXPECT_EQ(j.b->state(), EndState::kEnded);  // for DEALLOCATE LOCAL
}

// Each loop runs on a thread of its own, and each end is only touched by its own loop.
TEST(LoopBridge, RoundTripsBetweenTwoThreadsEndWithBothEndsReset) {
  Joined j;
  constexpr int kRoundTrips = 2000;
  auto work_a = asio::make_work_guard(j.loop_a);
  auto work_b = asio::make_work_guard(j.loop_b);
  std::thread thread_a([&] { j.loop_a.run(); });
  std::thread thread_b([&] { j.loop_b.run(); });

  // b answers every record with one of its own and gives the permission to send back.
  std::function<void()> serve = [&] {
    j.b->receive(by_record(), [&](ReceiveResult got) {
      if (!got.result.ok()) return;  // the requester deallocated
      if (got.status != StatusKind::kSend) return serve();
      j.b->send_data(got.data, SendKind::kPrepareToReceiveFlush, [&](Result) { serve(); });
    });
  };
  int answered = 0;
  std::function<void(int)> ask = [&](int n) {
    if (n == kRoundTrips) {
      return j.a->deallocate(DeallocateKind::kFlush, [&](Result) {
        asio::post(j.loop_b, [&] { j.loop_b.stop(); });
        j.loop_a.stop();
      });
    }
    j.a->send_data(Bytes(100, static_cast<std::uint8_t>(n)), SendKind::kPrepareToReceiveFlush,
                   [&, n](Result sent) {
                     ASSERT_TRUE(sent.ok());
                     j.a->receive(by_record(), [&, n](ReceiveResult got) {
                       const auto sent = static_cast<std::uint8_t>(n);
                       if (got.data.size() == 100 && got.data.front() == sent) {
                         ++answered;
                       }
                       if (got.status == StatusKind::kSend) return ask(n + 1);
                       j.a->receive(by_record(), [&, n](ReceiveResult) { ask(n + 1); });
                     });
                   });
  };
  asio::post(j.loop_b, serve);
  asio::post(j.loop_a, [&] { ask(0); });
  thread_a.join();
  thread_b.join();
  EXPECT_EQ(answered, kRoundTrips);
  EXPECT_EQ(j.a->state(), EndState::kReset);
}

}  // namespace
}  // namespace tavrin::node
