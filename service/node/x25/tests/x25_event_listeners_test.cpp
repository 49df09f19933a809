// The X.25 event wait's listeners: which program gets which event, what is kept for a program
// between its waits, and what ends a wait.

#include "x25/x25_event_listeners.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace tavrin::node {
namespace {

using Record = X25EventListeners::Record;

Record event(std::uint8_t n) { return Record{n}; }

class X25EventListenersTest : public testing::Test {
 protected:
  // A wait of the program; what it was answered with lands in the slot.
  void wait(std::uint64_t program, std::optional<Record>& slot) {
    slot.reset();
    listeners_.wait(program, [&slot](Record record) { slot = std::move(record); });
  }

  asio::io_context io_;
  // An empty wait ends at once, in place of the node's second.
  X25EventListeners listeners_{io_, std::chrono::milliseconds(1)};
};

TEST_F(X25EventListenersTest, AnEventRaisedBetweenTwoWaitsIsGivenByTheNextInOrder) {
  std::optional<Record> got;
  wait(1, got);
  EXPECT_EQ(listeners_.waiting(), 1u);
  listeners_.raise(event(1));
  EXPECT_EQ(got, event(1));
  EXPECT_EQ(listeners_.waiting(), 0u);

  listeners_.raise(event(2));  // the program is handling event 1
  listeners_.raise(event(3));
  wait(1, got);
  EXPECT_EQ(got, event(2));
  wait(1, got);
  EXPECT_EQ(got, event(3));
  wait(1, got);
  EXPECT_FALSE(got);
  EXPECT_EQ(listeners_.waiting(), 1u);
}

TEST_F(X25EventListenersTest, EveryWaitingProgramGetsTheEventAndOneThatNeverWaitedNothing) {
  std::optional<Record> first, second, late;
  wait(1, first);
  wait(2, second);
  listeners_.raise(event(7));
  EXPECT_EQ(first, event(7));
  EXPECT_EQ(second, event(7));

  wait(3, late);  // a listener from now on: event 7 was raised before
  EXPECT_FALSE(late);
  io_.run();  // its empty wait's time
  EXPECT_EQ(late, Record{});
  EXPECT_EQ(listeners_.waiting(), 0u);
}

TEST_F(X25EventListenersTest, KeptEventsAreBoundedTheOldestDroppedFirst) {
  std::optional<Record> got;
  wait(1, got);
  listeners_.raise(event(0));
  const std::size_t extra = 3;
  for (std::size_t n = 1; n <= X25EventListeners::kKeptEvents + extra; ++n) {
    listeners_.raise(event(static_cast<std::uint8_t>(n)));
  }
  for (std::size_t n = 1 + extra; n <= X25EventListeners::kKeptEvents + extra; ++n) {
    wait(1, got);
    EXPECT_EQ(got, event(static_cast<std::uint8_t>(n)));
  }
  wait(1, got);
  EXPECT_FALSE(got);
}

TEST_F(X25EventListenersTest, AForgottenProgramIsNeitherAnsweredNorKeptFor) {
  std::optional<Record> got;
  bool called = false;
  listeners_.wait(1, [&called](Record) { called = true; });
  listeners_.forget(1);
  EXPECT_EQ(listeners_.waiting(), 0u);
  listeners_.raise(event(1));
  io_.run();
  EXPECT_FALSE(called);

  wait(1, got);  // the same number again is a new program: nothing was kept
  EXPECT_FALSE(got);
  io_.restart();
  io_.run();
  EXPECT_EQ(got, Record{});
}

TEST_F(X25EventListenersTest, ASecondWaitOfAProgramEndsItsFirstEmpty) {
  std::optional<Record> first, second;
  wait(1, first);
  wait(1, second);
  EXPECT_EQ(first, Record{});
  listeners_.raise(event(4));
  EXPECT_EQ(second, event(4));
  io_.run();  // the first wait's time passes without answering anything again
  EXPECT_EQ(second, event(4));
}

}  // namespace
}  // namespace tavrin::node
