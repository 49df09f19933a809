// Pacing within a conversation end: every data item it holds counts its bytes and a fixed charge
// toward its backlog, so that a sender of empty records is held as a sender of large ones is, and
// every unit the end took is told back to its peer once the data is received or purged.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "engine/conversation_end.h"

namespace tavrin::node {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A sending side that counts what the receiving end says it has taken.
struct Sender : Peer {
  void accept_items(std::vector<Item>&&) override {}
  std::size_t backlog() const override { return 0; }
  void peer_drained() override {}
  void peer_gone() override {}
  void data_consumed(std::size_t count) override { returned += count; }
  std::size_t returned = 0;
};

std::optional<ReceiveResult> receive(ConversationEnd& end, std::size_t max) {
  std::optional<ReceiveResult> got;
  ReceiveRequest request;
  request.max_length = max;
  end.receive(request, [&got](ReceiveResult r) { got = std::move(r); });
  return got;
}

TEST(Pacing, EveryUnitOfAHeldRecordComesBackOnceItIsReceivedOrPurged) {
  struct Case {
    const char* name;
    ConversationType type;
    std::vector<Bytes> records;  // each one data item as it arrives
    bool purge;                  // a send error drops them instead of a receive
  };
  const Bytes empty_ll{0, 2};  // an empty basic record
  const Case cases[] = {
      {"mapped records", ConversationType::kMapped, {Bytes(5, 1), Bytes(), Bytes(300, 2)}, false},
      // Items joined to the one before them release their charge as they arrive.
      {"basic records", ConversationType::kBasic, {empty_ll, empty_ll, {0, 3, 9}}, false},
      {"mapped records purged", ConversationType::kMapped, {Bytes(5, 1), Bytes(7, 1)}, true},
  };
  for (const auto& c : cases) {
    Sender sender;
    ConversationEnd end(1, Interface::kAppc, c.type, SyncLevel::kNone, EndState::kReceive);
    end.connect(&sender);
    std::size_t counted = 0;
    for (const auto& record : c.records) {
      counted += record.size() + kDataItemCharge;
      end.accept_items({Item::data_item(record)});
    }
    EXPECT_EQ(end.backlog() + sender.returned, counted) << c.name;
    if (c.purge) {
      std::optional<Result> result;
      end.send_error(true, [&result](Result r) { result = r; });
      ASSERT_TRUE(result.has_value()) << c.name;
    } else {
      for (std::size_t i = 0; i < c.records.size() && end.held_items() > 0; ++i) {
        ASSERT_TRUE(receive(end, 1000).has_value()) << c.name;
      }
    }
    EXPECT_EQ(end.held_items(), 0u) << c.name;
    EXPECT_EQ(end.backlog(), 0u) << c.name;
    EXPECT_EQ(sender.returned, counted) << c.name;
  }
}

TEST(Pacing, ASenderOfEmptyRecordsIsHeldUntilItsPartnerReceives) {
  ConversationEnd a(1, Interface::kCpic, ConversationType::kMapped, SyncLevel::kNone,
                    EndState::kSend);
  ConversationEnd b(2, Interface::kCpic, ConversationType::kMapped, SyncLevel::kNone,
                    EndState::kReceive);
  a.connect(&b);
  b.connect(&a);
  std::optional<Result> last;
  std::size_t sent = 0;
  do {
    last.reset();
    a.send_data({}, SendKind::kFlush, [&last](Result r) { last = r; });
    ++sent;
  } while (last && sent < 1000000);
  ASSERT_FALSE(last.has_value()) << "a sender of empty records is never held";
  EXPECT_LE(b.held_items(), kBacklogHigh / kDataItemCharge + 1);
  // The partner's receives let it go.
  while (!last && b.held_items() > 0) ASSERT_TRUE(receive(b, 100).has_value());
  ASSERT_TRUE(last.has_value());
  EXPECT_TRUE(last->ok());
}

}  // namespace
}  // namespace tavrin::node
