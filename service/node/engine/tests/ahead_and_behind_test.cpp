// What an end does for a program's entries that answer calls before the node sees them: records
// taken ahead of the program's receives (never one a status could have come with), and sends
// written behind, whose hold ends without telling an error that arrives meanwhile.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/conversation_end.h"

namespace tavrin::node {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }
std::string text(const std::optional<ConversationEnd::RecordAhead>& record) {
  if (!record) return "(none)";
  return std::string(record->data.begin(), record->data.end()) + (record->then_send ? "+send" : "");
}

Item data(const std::string& text) { return Item::data_item(bytes(text)); }

// A far side that takes what it is given and says how far behind its program is.
struct FarSide : Peer {
  void accept_items(std::vector<Item>&& items) override {
    for (auto& item : items) got.push_back(std::move(item));
  }
  std::size_t backlog() const override { return backlog_bytes; }
  void peer_drained() override {}
  void peer_gone() override {}

  std::vector<Item> got;
  std::size_t backlog_bytes = 0;
};

struct Receiving {
  Receiving() : end(7, Interface::kCpic, ConversationType::kMapped, SyncLevel::kNone, EndState::kReceive) {
    end.connect(&far);
  }
  FarSide far;
  ConversationEnd end;
};

TEST(RecordsAhead, GoOnlyWhileAnotherRecordFollowsSoNoStatusCouldComeWithThem) {
  Receiving r;
  r.end.accept_items({data("one"), data("two")});
  EXPECT_EQ(text(r.end.take_record_ahead(false)), "one");
  EXPECT_EQ(text(r.end.take_record_ahead(false)), "(none)");  // "two" is the last one here
  r.end.accept_items({data("three"), Item::of(ItemKind::kSend)});
  EXPECT_EQ(text(r.end.take_record_ahead(false)), "two");
  EXPECT_EQ(text(r.end.take_record_ahead(false)), "(none)");  // the status may come with "three"

  std::optional<ReceiveResult> got;
  ReceiveRequest request;
  request.max_length = 100;
  r.end.receive(request, [&got](ReceiveResult result) { got = std::move(result); });
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(std::string(got->data.begin(), got->data.end()), "three");
  EXPECT_EQ(got->status, StatusKind::kSend);
}

// The permission to send after the last record goes with it; the end is in Send state only once
// the program took it, and a purging verb of the program before that drops it.
TEST(RecordsAhead, ThePermissionToSendGoesWithTheLastRecordAndCountsOnceTaken) {
  Receiving r;
  r.end.accept_items({data("one"), data("two"), Item::of(ItemKind::kSend)});
  EXPECT_EQ(text(r.end.take_record_ahead(true)), "one");
  EXPECT_EQ(text(r.end.take_record_ahead(true)), "two+send");
  EXPECT_EQ(r.end.state(), EndState::kReceive);
  EXPECT_TRUE(r.end.takes_send_behind_after_turn());
  EXPECT_FALSE(r.end.receive_needs_node());
  r.end.take_turn_ahead();
  EXPECT_EQ(r.end.state(), EndState::kSendPending);  // CPI-C: it came with data
  EXPECT_TRUE(r.end.takes_send_behind());

  Receiving purged;
  purged.end.accept_items({data("last"), Item::of(ItemKind::kSend)});
  EXPECT_EQ(text(purged.end.take_record_ahead(true)), "last+send");
  std::optional<Result> done;
  purged.end.send_error(true, [&done](Result result) { done = result; });
  ASSERT_TRUE(done.has_value());
  purged.end.take_turn_ahead();  // a late word of a permission that is gone changes nothing
  EXPECT_EQ(purged.end.state(), EndState::kSend);
  EXPECT_FALSE(purged.end.turn_ahead());
}

// What cannot go ahead is for the node to answer: an end, or a last record alone.
TEST(RecordsAhead, WhatCannotGoAheadIsForTheNode) {
  Receiving ended;
  ended.end.accept_items({data("last"), Item::of(ItemKind::kDeallocNormal)});
  EXPECT_EQ(text(ended.end.take_record_ahead(true)), "(none)");
  EXPECT_TRUE(ended.end.receive_needs_node());

  Receiving failed;
  failed.end.accept_items({data("ok"), Item::of(ItemKind::kSend)});
  EXPECT_EQ(text(failed.end.take_record_ahead(true)), "ok+send");
  failed.end.fail_resource();  // the program may take the permission yet: its next verb fails
  failed.end.take_turn_ahead();
  std::optional<Result> sent;
  failed.end.send_data(bytes("x"), SendKind::kFlush, [&sent](Result result) { sent = result; });
  ASSERT_TRUE(sent.has_value());
  EXPECT_NE(sent->outcome, Outcome::kOk);
  EXPECT_NE(sent->outcome, Outcome::kStateCheck);
}

TEST(RecordsAhead, TheRestOfAPartlyReceivedRecordGoesAsItsOwn) {
  Receiving r;
  r.end.accept_items({data("hello")});
  std::optional<ReceiveResult> got;
  ReceiveRequest request;
  request.max_length = 2;
  r.end.receive(request, [&got](ReceiveResult result) { got = std::move(result); });
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->data_kind, DataKind::kIncomplete);
  r.end.accept_items({data("next")});
  EXPECT_EQ(text(r.end.take_record_ahead(false)), "llo");
}

TEST(RecordsAhead, NoneWhileAReceiveWaitsOrInSendState) {
  Receiving waiting;
  int arrivals = 0;
  waiting.end.set_arrival_hook([&arrivals] { ++arrivals; });
  std::optional<ReceiveResult> got;
  ReceiveRequest request;
  request.max_length = 100;
  waiting.end.receive(request, [&got](ReceiveResult result) { got = std::move(result); });
  waiting.end.accept_items({data("one")});  // completes the waiting receive, no hook
  EXPECT_TRUE(got.has_value());
  EXPECT_EQ(arrivals, 0);
  waiting.end.accept_items({data("two"), data("three")});
  EXPECT_EQ(arrivals, 1);

  FarSide far;
  ConversationEnd sending(8, Interface::kCpic, ConversationType::kMapped, SyncLevel::kNone,
                          EndState::kSend);
  sending.connect(&far);
  sending.accept_items({data("one"), data("two")});
  EXPECT_FALSE(sending.take_record_ahead(false).has_value());
}

// A send held while the partner is far behind, and an abnormal end from the partner meanwhile.
struct HeldSend {
  HeldSend() : end(9, Interface::kCpic, ConversationType::kMapped, SyncLevel::kNone, EndState::kSend) {
    end.connect(&far);
    far.backlog_bytes = kBacklogHigh + 1;
  }
  void partner_ends() {
    Item abend = Item::of(ItemKind::kDeallocAbend);
    abend.abend = AbendKind::kProgram;
    end.accept_items({abend});
  }
  FarSide far;
  ConversationEnd end;
  std::optional<Result> done;
};

TEST(SendsBehind, AHeldSendEndsWithoutTheErrorThatCameMeanwhileWhichTheNextVerbTells) {
  HeldSend behind;
  EXPECT_TRUE(behind.end.takes_send_behind());
  behind.end.send_behind(bytes("data"), SendKind::kFlush, [&](Result r) { behind.done = r; });
  EXPECT_FALSE(behind.done.has_value());  // held
  behind.partner_ends();
  ASSERT_TRUE(behind.done.has_value());
  EXPECT_TRUE(behind.done->ok());
  EXPECT_TRUE(behind.end.error_pending());
  EXPECT_FALSE(behind.end.takes_send_behind());
  std::optional<Result> next;
  behind.end.flush([&next](Result r) { next = r; });
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(next->outcome, Outcome::kDeallocAbendProgram);

  // The same send waited for is told the error itself.
  HeldSend waited;
  waited.end.send_data(bytes("data"), SendKind::kFlush, [&](Result r) { waited.done = r; });
  waited.partner_ends();
  ASSERT_TRUE(waited.done.has_value());
  EXPECT_EQ(waited.done->outcome, Outcome::kDeallocAbendProgram);
}

}  // namespace
}  // namespace tavrin::node
