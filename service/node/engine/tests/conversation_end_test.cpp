// The conversation rules of two ends wired to each other in one process: a table of (state,
// characteristics, verb) -> (outcome, state after), and the ways a conversation can end while the
// partner waits (a send error or an abnormal end in the middle of a basic record, the program's
// process ending, a failed link): each one reaches the partner's pending receive.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/conversation_end.h"

namespace tavrin::node {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }
std::string text(const ReceiveResult& got) { return std::string(got.data.begin(), got.data.end()); }

// A basic record of body bytes, or the first part of one that says it is longer.
Bytes record(const std::string& body, std::size_t claimed = 0) {
  const std::size_t length = (claimed != 0 ? claimed : body.size()) + 2;
  Bytes out(2 + body.size());
  out[0] = static_cast<std::uint8_t>(length >> 8);
  out[1] = static_cast<std::uint8_t>(length);
  std::copy(body.begin(), body.end(), out.begin() + 2);
  return out;
}

// A completion that remembers whether and how it was called.
struct Seen {
  std::optional<Result> result;
  ConversationEnd::Done done() {
    return [this](Result r) { result = r; };
  }
};

struct Received {
  std::optional<ReceiveResult> result;
  ConversationEnd::ReceiveDone done() {
    return [this](ReceiveResult r) { result = std::move(r); };
  }
};

ReceiveRequest by_record(std::size_t max = 1000) {
  ReceiveRequest request;
  request.max_length = max;
  return request;
}

// Two ends of one conversation: a is the allocating program's, b its partner's (already
// receiving). Either may be replaced by a recording peer when a test plays the other side.
struct Pair {
  Pair(ConversationType type, SyncLevel sync, Interface api = Interface::kCpic)
      : a(std::make_unique<ConversationEnd>(1, api, type, sync, EndState::kSend)),
        b(std::make_unique<ConversationEnd>(2, api, type, sync, EndState::kReceive)) {
    a->connect(b.get());
    b->connect(a.get());
  }

  Seen b_waits;  // declared first: a verb of b still waiting completes into it at the end
  std::unique_ptr<ConversationEnd> a;
  std::unique_ptr<ConversationEnd> b;
};

Result send(ConversationEnd& end, Bytes data, SendKind kind) {
  Seen seen;
  end.send_data(std::move(data), kind, seen.done());
  return seen.result.value_or(Result{Outcome::kStateCheck, 0xDEAD});
}

ReceiveResult receive(ConversationEnd& end, ReceiveRequest request = by_record()) {
  Received got;
  end.receive(request, got.done());
  EXPECT_TRUE(got.result.has_value()) << "the receive waits";
  return got.result.value_or(ReceiveResult{});
}

// Where a table row starts from, for end a. The partner b does what brings a there.
enum class From {
  kSend,
  kSendMidRecord,  // basic: a record begun and not finished
  kReceive,
  kSendPending,
  kConfirm,
  kConfirmSend,
  kConfirmDealloc,
};

void bring(Pair& p, From from) {
  ConversationEnd& a = *p.a;
  ConversationEnd& b = *p.b;
  auto give_turn = [&] {
    Seen seen;
    a.prepare_to_receive(false, seen.done());
    ASSERT_TRUE(seen.result && seen.result->ok());
    const ReceiveResult turn = receive(b);
    ASSERT_EQ(turn.status, StatusKind::kSend);
  };
  auto data = [&] { return a.type() == ConversationType::kBasic ? record("data") : bytes("data"); };
  switch (from) {
    case From::kSend: break;
    case From::kSendMidRecord:
      ASSERT_TRUE(send(a, record("ab", 10), SendKind::kBuffer).ok());
      break;
    case From::kReceive: give_turn(); break;
    case From::kSendPending:
      give_turn();
      ASSERT_TRUE(send(b, data(), SendKind::kPrepareToReceiveFlush).ok());
      ASSERT_EQ(receive(a).status, StatusKind::kSend);
      break;
    case From::kConfirm:
    case From::kConfirmSend:
    case From::kConfirmDealloc: {
      give_turn();
      const SendKind kind = from == From::kConfirm       ? SendKind::kConfirm
                            : from == From::kConfirmSend ? SendKind::kPrepareToReceiveSync
                                                         : SendKind::kDeallocateSync;
      b.send_data(data(), kind, p.b_waits.done());
      ASSERT_FALSE(p.b_waits.result.has_value());  // b waits for the confirmation
      receive(a);
      break;
    }
  }
}

struct Row {
  const char* what;
  From from;
  ConversationType type;
  SyncLevel sync;
  // Issues the verb on a; the completion goes to done (a receive reports its result code).
  std::function<void(ConversationEnd&, Seen&)> verb;
  std::optional<Outcome> outcome;  // nothing: the verb waits for the partner
  EndState after;
};

std::function<void(ConversationEnd&, Seen&)> sending(Bytes data, SendKind kind) {
  return [data, kind](ConversationEnd& e, Seen& s) { e.send_data(data, kind, s.done()); };
}
std::function<void(ConversationEnd&, Seen&)> receiving(bool immediate) {
  return [immediate](ConversationEnd& e, Seen& s) {
    ReceiveRequest request = by_record();
    request.immediate = immediate;
    e.receive(request, [&s](ReceiveResult r) { s.result = r.result; });
  };
}
std::function<void(ConversationEnd&, Seen&)> deallocating(DeallocateKind kind) {
  return [kind](ConversationEnd& e, Seen& s) { e.deallocate(kind, s.done()); };
}
std::function<void(ConversationEnd&, Seen&)> preparing(bool at_sync_level) {
  return [at_sync_level](ConversationEnd& e, Seen& s) {
    e.prepare_to_receive(at_sync_level, s.done());
  };
}
void confirming(ConversationEnd& e, Seen& s) { e.confirm(s.done()); }
void confirmed(ConversationEnd& e, Seen& s) { e.confirmed(s.done()); }
void flushing(ConversationEnd& e, Seen& s) { e.flush(s.done()); }
void erring(ConversationEnd& e, Seen& s) { e.send_error(true, s.done()); }
void asking_to_send(ConversationEnd& e, Seen& s) { e.request_to_send(s.done()); }

constexpr auto kBasic = ConversationType::kBasic;
constexpr auto kMapped = ConversationType::kMapped;
constexpr auto kNone = SyncLevel::kNone;
constexpr auto kConfirm = SyncLevel::kConfirm;
constexpr auto kOk = Outcome::kOk;
constexpr auto kCheck = Outcome::kStateCheck;
constexpr std::nullopt_t kWaits = std::nullopt;

TEST(ConversationEnd, StateTable) {
  const Row rows[] = {
      // Send state.
      {"send buffer", From::kSend, kMapped, kNone, sending(bytes("x"), SendKind::kBuffer), kOk,
       EndState::kSend},
      {"send and confirm", From::kSend, kMapped, kConfirm, sending(bytes("x"), SendKind::kConfirm),
       kWaits, EndState::kSend},
      {"send and prepare to receive", From::kSend, kMapped, kNone,
       sending(bytes("x"), SendKind::kPrepareToReceiveFlush), kOk, EndState::kReceive},
      {"send and deallocate", From::kSend, kMapped, kNone,
       sending(bytes("x"), SendKind::kDeallocateFlush), kOk, EndState::kReset},
      {"receive and wait hands over the turn", From::kSend, kMapped, kNone, receiving(false),
       kWaits, EndState::kReceive},
      {"receive immediate", From::kSend, kMapped, kNone, receiving(true), kCheck, EndState::kSend},
      {"confirm", From::kSend, kMapped, kConfirm, confirming, kWaits, EndState::kSend},
      {"confirm at sync level none", From::kSend, kMapped, kNone, confirming, kCheck,
       EndState::kSend},
      {"confirmed", From::kSend, kMapped, kConfirm, confirmed, kCheck, EndState::kSend},
      {"flush", From::kSend, kMapped, kNone, flushing, kOk, EndState::kSend},
      {"prepare to receive, flush", From::kSend, kMapped, kConfirm, preparing(false), kOk,
       EndState::kReceive},
      {"prepare to receive, confirm", From::kSend, kMapped, kConfirm, preparing(true), kWaits,
       EndState::kSend},
      {"deallocate flush", From::kSend, kMapped, kConfirm, deallocating(DeallocateKind::kFlush),
       kOk, EndState::kReset},
      {"deallocate confirm", From::kSend, kMapped, kConfirm,
       deallocating(DeallocateKind::kConfirm), kWaits, EndState::kSend},
      {"deallocate abend", From::kSend, kMapped, kNone, deallocating(DeallocateKind::kAbend), kOk,
       EndState::kReset},
      {"send error", From::kSend, kMapped, kNone, erring, kOk, EndState::kSend},

      // Basic, in the middle of a logical record.
      {"mid-record: buffer more", From::kSendMidRecord, kBasic, kNone,
       sending(bytes("cd"), SendKind::kBuffer), kOk, EndState::kSend},
      {"mid-record: send and flush", From::kSendMidRecord, kBasic, kNone,
       sending(bytes("cd"), SendKind::kFlush), kOk, EndState::kSend},
      {"mid-record: flush", From::kSendMidRecord, kBasic, kNone, flushing, kOk, EndState::kSend},
      {"mid-record: send and prepare to receive", From::kSendMidRecord, kBasic, kNone,
       sending(bytes("cd"), SendKind::kPrepareToReceiveFlush), kCheck, EndState::kSend},
      {"mid-record: the send that ends the record may prepare to receive", From::kSendMidRecord,
       kBasic, kNone, sending(bytes("cdefghij"), SendKind::kPrepareToReceiveFlush), kOk,
       EndState::kReceive},
      {"mid-record: send and confirm", From::kSendMidRecord, kBasic, kConfirm,
       sending(bytes("cd"), SendKind::kConfirm), kCheck, EndState::kSend},
      {"mid-record: send and deallocate", From::kSendMidRecord, kBasic, kNone,
       sending(bytes("cd"), SendKind::kDeallocateFlush), kCheck, EndState::kSend},
      {"mid-record: send and deallocate abend", From::kSendMidRecord, kBasic, kNone,
       sending(bytes("cd"), SendKind::kDeallocateAbend), kOk, EndState::kReset},
      {"mid-record: prepare to receive", From::kSendMidRecord, kBasic, kNone, preparing(false),
       kCheck, EndState::kSend},
      {"mid-record: confirm", From::kSendMidRecord, kBasic, kConfirm, confirming, kCheck,
       EndState::kSend},
      {"mid-record: receive", From::kSendMidRecord, kBasic, kNone, receiving(false), kCheck,
       EndState::kSend},
      {"mid-record: deallocate flush", From::kSendMidRecord, kBasic, kNone,
       deallocating(DeallocateKind::kFlush), kCheck, EndState::kSend},
      {"mid-record: deallocate at sync level", From::kSendMidRecord, kBasic, kConfirm,
       deallocating(DeallocateKind::kSyncLevel), kCheck, EndState::kSend},
      {"mid-record: deallocate abend", From::kSendMidRecord, kBasic, kNone,
       deallocating(DeallocateKind::kAbend), kOk, EndState::kReset},
      {"mid-record: send error", From::kSendMidRecord, kBasic, kNone, erring, kOk,
       EndState::kSend},

      // Receive state.
      {"receive: send", From::kReceive, kMapped, kNone, sending(bytes("x"), SendKind::kBuffer),
       kCheck, EndState::kReceive},
      {"receive: receive waits", From::kReceive, kMapped, kNone, receiving(false), kWaits,
       EndState::kReceive},
      {"receive: receive immediate with nothing there", From::kReceive, kMapped, kNone,
       receiving(true), Outcome::kUnsuccessful, EndState::kReceive},
      {"receive: confirm", From::kReceive, kMapped, kConfirm, confirming, kCheck,
       EndState::kReceive},
      {"receive: flush", From::kReceive, kMapped, kNone, flushing, kCheck, EndState::kReceive},
      {"receive: prepare to receive", From::kReceive, kMapped, kNone, preparing(false), kCheck,
       EndState::kReceive},
      {"receive: deallocate flush", From::kReceive, kMapped, kNone,
       deallocating(DeallocateKind::kFlush), kCheck, EndState::kReceive},
      {"receive: deallocate abend", From::kReceive, kMapped, kNone,
       deallocating(DeallocateKind::kAbend), kOk, EndState::kReset},
      {"receive: send error", From::kReceive, kMapped, kNone, erring, kOk, EndState::kSend},
      {"receive: request to send", From::kReceive, kMapped, kNone, asking_to_send, kOk,
       EndState::kReceive},

      // Send-pending state: data and the turn came together.
      {"send pending: send", From::kSendPending, kMapped, kNone,
       sending(bytes("x"), SendKind::kBuffer), kOk, EndState::kSend},
      {"send pending: receive immediate", From::kSendPending, kMapped, kNone, receiving(true),
       kCheck, EndState::kSendPending},
      {"send pending: send error", From::kSendPending, kMapped, kNone, erring, kOk,
       EndState::kSend},
      {"send pending: deallocate flush", From::kSendPending, kMapped, kNone,
       deallocating(DeallocateKind::kFlush), kOk, EndState::kReset},
      {"send pending: confirmed", From::kSendPending, kMapped, kNone, confirmed, kCheck,
       EndState::kSendPending},

      // The confirm states.
      {"confirm: confirmed", From::kConfirm, kMapped, kConfirm, confirmed, kOk,
       EndState::kReceive},
      {"confirm: send", From::kConfirm, kMapped, kConfirm, sending(bytes("x"), SendKind::kBuffer),
       kCheck, EndState::kConfirm},
      {"confirm: receive", From::kConfirm, kMapped, kConfirm, receiving(false), kCheck,
       EndState::kConfirm},
      {"confirm: deallocate flush", From::kConfirm, kMapped, kConfirm,
       deallocating(DeallocateKind::kFlush), kCheck, EndState::kConfirm},
      {"confirm: send error", From::kConfirm, kMapped, kConfirm, erring, kOk, EndState::kSend},
      {"confirm: deallocate abend", From::kConfirm, kMapped, kConfirm,
       deallocating(DeallocateKind::kAbend), kOk, EndState::kReset},
      {"confirm send: confirmed", From::kConfirmSend, kMapped, kConfirm, confirmed, kOk,
       EndState::kSend},
      {"confirm deallocate: confirmed", From::kConfirmDealloc, kBasic, kConfirm, confirmed, kOk,
       EndState::kReset},
      {"confirm deallocate: request to send", From::kConfirmDealloc, kMapped, kConfirm,
       asking_to_send, kOk, EndState::kConfirmDealloc},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Seen seen;  // outlives the pair: a verb still waiting completes when the pair goes
    Pair p(row.type, row.sync);
    bring(p, row.from);
    if (::testing::Test::HasFatalFailure()) return;
    row.verb(*p.a, seen);
    ASSERT_EQ(seen.result.has_value(), row.outcome.has_value());
    if (row.outcome) {
      EXPECT_EQ(seen.result->outcome, *row.outcome);
      EXPECT_FALSE(p.a->busy());
    }
    EXPECT_EQ(p.a->state(), row.after);
  }
}

// A refused verb changes nothing: the record begun before it can be finished and then the turn
// handed over, and the partner receives exactly that record.
TEST(ConversationEnd, RefusedVerbInTheMiddleOfARecordLeavesTheRecordAsItWas) {
  Pair p(kBasic, kNone);
  ASSERT_TRUE(send(*p.a, record("ab", 4), SendKind::kBuffer).ok());
  EXPECT_EQ(send(*p.a, bytes("c"), SendKind::kPrepareToReceiveFlush).outcome, kCheck);
  EXPECT_EQ(send(*p.a, bytes("cd"), SendKind::kPrepareToReceiveFlush).outcome, kOk);
  const ReceiveResult got = receive(*p.b);
  EXPECT_EQ(got.data, record("abcd"));
  EXPECT_EQ(got.data_kind, DataKind::kComplete);
  EXPECT_EQ(got.status, StatusKind::kSend);
}

// What ends a conversation while the partner waits for the rest of a record.
struct Ending {
  const char* what;
  std::function<void(Pair&)> end_it;
  Outcome partner_gets;
  EndState partner_after;
};

TEST(ConversationEnd, EveryEndInTheMiddleOfARecordReachesThePartnersPendingReceive) {
  const Ending endings[] = {
      {"send error", [](Pair& p) { Seen s; p.a->send_error(true, s.done()); },
       Outcome::kProgramErrorTrunc, EndState::kReceive},
      {"abnormal deallocation",
       [](Pair& p) { Seen s; p.a->deallocate(DeallocateKind::kAbend, s.done()); },
       Outcome::kDeallocAbendProgram, EndState::kReset},
      {"send error, then abnormal deallocation",
       [](Pair& p) {
         Seen s;
         p.a->send_error(true, s.done());
         p.a->deallocate(DeallocateKind::kAbend, s.done());
       },
       Outcome::kProgramErrorTrunc, EndState::kReceive},
      {"the program's process ends", [](Pair& p) { p.a->abandon(); },
       Outcome::kDeallocAbendService, EndState::kReset},
      {"the end goes away without a word", [](Pair& p) { p.a.reset(); },
       Outcome::kDeallocAbendService, EndState::kReset},
      {"the link under it fails",
       [](Pair& p) {
         // What a link's peer does for the end it serves when the link fails.
         p.a->connect(nullptr);
         Item failure = Item::of(ItemKind::kResourceFailure);
         failure.retry = true;
         p.b->accept_items({std::move(failure)});
         p.b->peer_gone();
       },
       Outcome::kResourceFailureRetry, EndState::kReset},
  };
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.what);
    Pair p(kBasic, kNone);
    ASSERT_TRUE(send(*p.a, record("abc", 10), SendKind::kFlush).ok());
    Received pending;
    p.b->receive(by_record(), pending.done());
    ASSERT_FALSE(pending.result.has_value());  // waits for the rest of the record

    ending.end_it(p);
    // What came of the record is received, marked incomplete; the next receive tells why.
    ASSERT_TRUE(pending.result.has_value());
    EXPECT_TRUE(pending.result->result.ok());
    EXPECT_EQ(pending.result->data, record("abc", 10));
    EXPECT_EQ(pending.result->data_kind, DataKind::kIncomplete);
    const ReceiveResult next = receive(*p.b);
    EXPECT_EQ(next.result.outcome, ending.partner_gets);
    EXPECT_EQ(p.b->state(), ending.partner_after);
  }
}

TEST(ConversationEnd, ARecordCutShortAfterItsFirstPartWasReceivedIsTruncated) {
  Pair p(kBasic, kNone);
  ASSERT_TRUE(send(*p.a, record("abcdef", 20), SendKind::kFlush).ok());
  const ReceiveResult first = receive(*p.b, by_record(4));
  EXPECT_EQ(first.data_kind, DataKind::kIncomplete);
  EXPECT_EQ(first.data.size(), 4u);
  Seen seen;
  p.a->send_error(true, seen.done());
  ASSERT_TRUE(seen.result && seen.result->ok());
  EXPECT_EQ(text(receive(*p.b, by_record(4))), "cdef");
  EXPECT_EQ(receive(*p.b).result.outcome, Outcome::kProgramErrorTrunc);
  // The sender starts afresh: its next record is whole, and the partner gets it whole.
  ASSERT_TRUE(send(*p.a, record("new"), SendKind::kFlush).ok());
  const ReceiveResult fresh = receive(*p.b);
  EXPECT_EQ(fresh.data, record("new"));
  EXPECT_EQ(fresh.data_kind, DataKind::kComplete);
}

TEST(ConversationEnd, SendErrorOnARecordBoundaryIsNotATruncation) {
  for (const auto type : {kBasic, kMapped}) {
    Pair p(type, kNone);
    const Bytes data = type == kBasic ? record("whole") : bytes("whole");
    ASSERT_TRUE(send(*p.a, data, SendKind::kBuffer).ok());
    Seen seen;
    p.a->send_error(true, seen.done());
    EXPECT_EQ(receive(*p.b).data, data);
    EXPECT_EQ(receive(*p.b).result.outcome, Outcome::kProgramErrorNoTrunc);
  }
}

TEST(ConversationEnd, HalfALengthPrefixCutShortIsDroppedAndTheEndTold) {
  Pair p(kBasic, kNone);
  ASSERT_TRUE(send(*p.a, {0x00}, SendKind::kFlush).ok());
  Received pending;
  p.b->receive(by_record(), pending.done());
  ASSERT_FALSE(pending.result.has_value());
  Seen seen;
  p.a->deallocate(DeallocateKind::kAbend, seen.done());
  ASSERT_TRUE(pending.result.has_value());
  EXPECT_EQ(pending.result->result.outcome, Outcome::kDeallocAbendProgram);
  EXPECT_TRUE(pending.result->data.empty());
}

// An abnormal deallocation in send state sends what was buffered first, then the abnormal end;
// so does a send that deallocates abnormally, with its own data.
TEST(ConversationEnd, AbnormalDeallocationSendsTheBufferedDataFirst) {
  for (const bool by_send : {false, true}) {
    SCOPED_TRACE(by_send ? "send and deallocate abend" : "deallocate abend");
    Pair p(kMapped, kNone);
    ASSERT_TRUE(send(*p.a, bytes("first"), SendKind::kBuffer).ok());
    if (by_send) {
      ASSERT_TRUE(send(*p.a, bytes("last"), SendKind::kDeallocateAbend).ok());
    } else {
      Seen seen;
      p.a->deallocate(DeallocateKind::kAbend, seen.done());
      ASSERT_TRUE(seen.result && seen.result->ok());
    }
    EXPECT_EQ(p.a->state(), EndState::kReset);
    EXPECT_EQ(text(receive(*p.b)), "first");
    if (by_send) {
      EXPECT_EQ(text(receive(*p.b)), "last");
    }
    EXPECT_EQ(receive(*p.b).result.outcome, Outcome::kDeallocAbendProgram);
  }
}

TEST(ConversationEnd, AnAppcPartnerIsLeftEndedUntilItDeallocatesLocally) {
  Pair p(kBasic, kNone, Interface::kAppc);
  ASSERT_TRUE(send(*p.a, record("abc", 10), SendKind::kFlush).ok());
  Received pending;
  p.b->receive(by_record(), pending.done());
  Seen seen;
  p.a->deallocate(DeallocateKind::kAbend, seen.done());
  ASSERT_TRUE(pending.result.has_value());
  EXPECT_EQ(pending.result->data_kind, DataKind::kIncomplete);
  EXPECT_EQ(receive(*p.b).result.outcome, Outcome::kDeallocAbendProgram);
  EXPECT_EQ(p.b->state(), EndState::kEnded);
}

// A service stopped at once under an end: both ends fail with a resource failure (retry), the
// one waiting now and the other on its next verb; neither the failing end's buffered data nor
// what it had not received yet comes out, and the partner, already let go, fails no second time.
TEST(ConversationEnd, FailingAtOnceGivesBothEndsAResourceFailure) {
  {
    SCOPED_TRACE("the partner waits in a receive");
    Pair p(kMapped, kNone, Interface::kAppc);
    ASSERT_TRUE(send(*p.a, bytes("lost"), SendKind::kBuffer).ok());
    Received pending;
    p.b->receive(by_record(), pending.done());
    ASSERT_FALSE(pending.result.has_value());
    EXPECT_TRUE(p.a->fail_resource());
    ASSERT_TRUE(pending.result.has_value());
    EXPECT_EQ(pending.result->result.outcome, Outcome::kResourceFailureRetry);
    EXPECT_EQ(send(*p.a, bytes("more"), SendKind::kFlush).outcome, Outcome::kResourceFailureRetry);
    EXPECT_EQ(p.a->state(), EndState::kEnded);  // APPC: until DEALLOCATE LOCAL
    EXPECT_FALSE(p.b->fail_resource());
  }
  {
    SCOPED_TRACE("the failing end's partner waits for a confirmation");
    Pair p(kMapped, kConfirm, Interface::kAppc);
    Seen confirming;
    p.a->send_data(bytes("unread"), SendKind::kConfirm, confirming.done());
    ASSERT_FALSE(confirming.result.has_value());
    EXPECT_TRUE(p.b->fail_resource());
    ASSERT_TRUE(confirming.result.has_value());
    EXPECT_EQ(confirming.result->outcome, Outcome::kResourceFailureRetry);
    EXPECT_EQ(receive(*p.b).result.outcome, Outcome::kResourceFailureRetry);
    EXPECT_EQ(p.b->state(), EndState::kEnded);
  }
}

TEST(ConversationEnd, ImmediateReceiveNeverWaitsForTheRestOfARecord) {
  Pair p(kBasic, kNone);
  ASSERT_TRUE(send(*p.a, record("ab", 10), SendKind::kFlush).ok());
  ReceiveRequest request = by_record();
  request.immediate = true;
  EXPECT_EQ(receive(*p.b, request).result.outcome, Outcome::kUnsuccessful);
  EXPECT_FALSE(p.b->busy());
  ASSERT_TRUE(send(*p.a, bytes("cdefghij"), SendKind::kFlush).ok());
  const ReceiveResult got = receive(*p.b, request);
  EXPECT_EQ(got.data, record("abcdefghij"));
  EXPECT_EQ(got.data_kind, DataKind::kComplete);
}

// A length below 2 from the partner's side never stalls the receiver: it counts as an empty
// record of its length alone.
TEST(ConversationEnd, ALengthBelowTwoFromThePartnerStillMovesOn) {
  ConversationEnd end(1, Interface::kAppc, kBasic, kNone, EndState::kReceive);
  end.accept_items({Item::data_item({0x00, 0x01, 0x00, 0x03, 'z'})});
  EXPECT_EQ(receive(end).data, (Bytes{0x00, 0x01}));
  EXPECT_EQ(receive(end).data, (Bytes{0x00, 0x03, 'z'}));
}

}  // namespace
}  // namespace tavrin::node
