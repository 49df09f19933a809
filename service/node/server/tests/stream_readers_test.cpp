// The bound every stream of the control protocol shares (server/control_answer.h): a live reply
// that a reader's connection cannot queue is counted, the count goes with the next reply that
// it takes, and a reader whose connection is gone, or has ended, is forgotten.

#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "server/control_answer.h"
#include "wire/control_codec.h"

namespace tavrin::node {
namespace {

struct Connection {
  std::deque<ControlSent> answers;  // what each offer comes to, in turn
  std::vector<wire::TraceReply> taken;
};

ControlAnswer<wire::TraceReply> answer_on(Connection& connection, std::uint64_t id) {
  return ControlAnswer<wire::TraceReply>(
      wire::ControlCommand::kTrace,
      [&connection](wire::ControlReply reply, bool, bool offered) {
        const ControlSent sent = offered && !connection.answers.empty()
                                     ? connection.answers.front()
                                     : ControlSent::kQueued;
        if (offered && !connection.answers.empty()) connection.answers.pop_front();
        if (sent == ControlSent::kQueued) {
          wire::TraceReply body;
          EXPECT_TRUE(wire::decode_body(reply.body, body));
          EXPECT_TRUE(reply.more);
          connection.taken.push_back(body);
        }
        return sent;
      },
      id);
}

TEST(StreamReaders, WhatAFullQueueDropsIsCountedInTheNextReplyTaken) {
  Connection slow, gone, closed;
  slow.answers = {ControlSent::kQueued, ControlSent::kDropped, ControlSent::kDropped,
                  ControlSent::kQueued, ControlSent::kQueued};
  gone.answers = {ControlSent::kGone};
  StreamReaders<wire::TraceReply, int> readers;
  readers.add(answer_on(slow, 1), 0);
  readers.add(answer_on(gone, 2), 0);
  readers.add(answer_on(closed, 3), 7);
  readers.connection_closed(3);
  ASSERT_EQ(readers.size(), 2u);
  for (int i = 0; i < 5; ++i) {
    wire::TraceReply reply;
    reply.events.resize(1);
    reply.events[0].duration_us = static_cast<std::uint64_t>(i);
    readers.feed(reply, [](int) { return true; });
  }
  EXPECT_EQ(readers.size(), 1u);  // the gone one, at its first offer
  ASSERT_EQ(slow.taken.size(), 3u);
  const std::vector<std::uint64_t> dropped = {slow.taken[0].dropped, slow.taken[1].dropped,
                                              slow.taken[2].dropped};
  EXPECT_EQ(dropped, (std::vector<std::uint64_t>{0, 2, 0}));
  EXPECT_EQ(slow.taken[1].events[0].duration_us, 3u);
  EXPECT_TRUE(closed.taken.empty());
}

}  // namespace
}  // namespace tavrin::node
