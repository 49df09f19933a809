// The session mapper, two of them back to back: each kind of conversation crosses, and what
// each node sends comes out of the other mapper as the link message a TCP link would have carried
// (or its documented equivalent).
#include <gtest/gtest.h>

#include "hpr/session_rules.h"
#include "mapper_pair.h"
#include "sna/bind.h"
#include "sna/piu.h"
#include "sna/sense.h"

namespace tavrin::hpr::testing {
namespace {

using K = wire::LinkItemKind;

// A session is reused: a later attach may fall in the middle of a pacing window (no PI of its
// own), and its acceptance still reaches the allocating node.
TEST_F(MapperPair, ALaterConversationOnTheSessionIsAcceptedToo) {
  auto b_ref = start();
  for (int round = 0; round < 4; ++round) {
    node_sends_items(a, a_ref_, {item(K::kData, "X"), item(K::kDeallocNormal)});
    node_sends(b, wire::LinkEnd{b_ref});
    node_sends(a, wire::LinkEnd{a_ref_});
    take(a), take(b);
    wire::LinkAttach attach = last_attach_;
    attach.conversation = {a_ref_.number + 1, true};
    a_ref_ = attach.conversation;
    node_sends(a, attach);
    auto in = take(b);
    ASSERT_EQ(in.size(), 1u) << round;
    b_ref = std::get<wire::LinkAttach>(in[0]).conversation;
    node_sends_items(b, b_ref, {item(K::kAttachAccepted)});
    EXPECT_EQ(kinds(a), std::vector<K>{K::kAttachAccepted}) << round;
  }
  EXPECT_TRUE(a.violations.empty());
  EXPECT_TRUE(b.violations.empty());
}

TEST_F(MapperPair, BindCarriesLusModeAndSessionAndComesBackAsTheNodesBind) {
  node_sends(a, wire::LinkBind{session_, "NETA.LUA", "NETB.LUB", "#INTER", 1024, 5});
  auto in = take(b);
  ASSERT_EQ(in.size(), 1u);
  const auto& bind = std::get<wire::LinkBind>(in[0]);
  EXPECT_EQ(bind, (wire::LinkBind{session_, "NETA.LUA", "NETB.LUB", "#INTER", 1024, 5}));
  // The BIND as the reference has it: SC, expedited, FI BC EC DR1, the session instance ID.
  ASSERT_EQ(a.sent.size(), 1u);
  auto piu = sna::decode_piu(a.sent[0]);
  ASSERT_TRUE(piu);
  EXPECT_TRUE(piu->th.expedited);
  EXPECT_EQ(piu->th.snf, 0);
  EXPECT_EQ(sna::Bytes(a.sent[0].begin() + 12, a.sent[0].begin() + 15),
            (sna::Bytes{0x6B, 0x80, 0x00}));
  auto decoded = sna::decode_bind(piu->ru);
  ASSERT_TRUE(decoded);
  const auto* instance = decoded->find(sna::bind::kSubfieldSessionInstance);
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(sna::Bytes(instance->value.begin() + 1, instance->value.end()),
            sna::Bytes(session_.begin(), session_.end()));
  EXPECT_EQ(decoded->secondary_max_ru, 0x87);  // 1024

  node_sends(b, wire::LinkBindReply{session_, true});
  auto reply = take(a);
  ASSERT_EQ(reply.size(), 1u);
  EXPECT_EQ(std::get<wire::LinkBindReply>(reply[0]), (wire::LinkBindReply{session_, true}));
  EXPECT_EQ(sna::Bytes(b.sent[0].begin() + 12, b.sent[0].begin() + 15),
            (sna::Bytes{0xEB, 0x80, 0x00}));
}

TEST_F(MapperPair, RuSizesAndWindowsTheBindCannotSayGoAsTheirDocumentedEquivalents) {
  struct Case {
    std::uint32_t ru, window;
    std::uint32_t ru_seen, window_seen;
  };
  const Case cases[] = {
      {0, 0, session_rules::kDefaultRu, 1},  // no limit, no pacing
      {1000, 7, 960, 7},                      // 960 = X'F6': the nearest below
      {32768, 8, 32768, 3},                   // three of the worst RUs fill the node's window
      {100, 200, 256, 63},
      {1u << 20, 8, 65536, 1},                // one of the worst RUs is half the window
  };
  std::uint8_t n = 0;
  for (const auto& c : cases) {
    wire::SessionId id{0, 0, 0, 0, 0, 0, 9, ++n};
    node_sends(a, wire::LinkBind{id, "NETA.LUA", "NETB.LUB", "#INTER", c.ru, c.window});
    auto in = take(b);
    ASSERT_EQ(in.size(), 1u);
    const auto& bind = std::get<wire::LinkBind>(in[0]);
    EXPECT_EQ(bind.max_ru_size, c.ru_seen) << c.ru;
    EXPECT_EQ(bind.pacing_window, c.window_seen) << c.window;
  }
}

TEST_F(MapperPair, RefusedBindIsANegativeResponseWithSense) {
  node_sends(a, wire::LinkBind{session_, "NETA.LUA", "NETB.LUB", "#INTER", 1024, 4});
  take(b);
  node_sends(b, wire::LinkBindReply{session_, false});
  auto reply = take(a);
  ASSERT_EQ(reply.size(), 1u);
  EXPECT_EQ(std::get<wire::LinkBindReply>(reply[0]), (wire::LinkBindReply{session_, false}));
  ASSERT_EQ(b.sent.size(), 1u);
  // -RSP(BIND): SC FI SD BC EC DR1 RTI, the sense, then X'31'.
  EXPECT_EQ(sna::Bytes(b.sent[0].begin() + 12, b.sent[0].end()),
            (sna::Bytes{0xEF, 0x90, 0x00, 0x08, 0x05, 0x00, 0x00, 0x31}));
}

TEST_F(MapperPair, UnbindOfAnIdleSessionReachesThePartnersNode) {
  start();
  node_sends(a, wire::LinkEnd{a_ref_});
  take(a), take(b);
  node_sends(a, wire::LinkUnbind{session_});
  auto in = take(b);
  ASSERT_EQ(in.size(), 1u);
  EXPECT_EQ(std::get<wire::LinkUnbind>(in[0]), wire::LinkUnbind{session_});
}

// Each kind of conversation, both ways: the items one node hands its mapper come out of the
// other mapper in the same order, with the same data.
TEST_F(MapperPair, ConversationsCrossWithTheirItems) {
  const auto b_ref = start();
  EXPECT_EQ(last_attach_.tp_name, "PAYROLL");
  EXPECT_EQ(last_attach_.conversation_type, 1);
  EXPECT_EQ(last_attach_.sync_level, 1);
  EXPECT_EQ(last_attach_.source_lu, FqLuName("NETA.LUA"));
  EXPECT_EQ(last_attach_.target_lu, FqLuName("NETB.LUB"));
  EXPECT_TRUE(b_ref.from_connector);

  struct Step {
    bool from_a;
    std::vector<wire::LinkItem> items;
    std::vector<K> seen;
  };
  const std::vector<Step> steps = {
      {true, {item(K::kData, "HELLO"), item(K::kData, ""), item(K::kSend)},
       {K::kData, K::kData, K::kSend}},
      {false, {item(K::kData, "WORLD")}, {K::kData}},
      {false, {item(K::kConfirm)}, {K::kConfirm}},
      {true, {item(K::kConfirmed)}, {K::kConfirmed}},
      {false, {item(K::kRequestToSend)}, {}},  // B sends: A has nothing to ask
      {true, {item(K::kRequestToSend)}, {K::kRequestToSend}},
      {false, {item(K::kData, "MORE"), item(K::kConfirmSend)}, {K::kData, K::kConfirmSend}},
      {true, {item(K::kConfirmed)}, {K::kConfirmed}},
      {true, {item(K::kProgramError)}, {K::kProgramError}},
      {true, {item(K::kData, "X"), item(K::kConfirmDealloc)}, {K::kData, K::kConfirmDealloc}},
      {false, {item(K::kConfirmed)}, {K::kConfirmed}},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const auto& step = steps[i];
    End& from = step.from_a ? a : b;
    End& to = step.from_a ? b : a;
    node_sends_items(from, step.from_a ? a_ref_ : b_ref, step.items);
    auto seen = take(to);
    std::vector<K> got;
    std::vector<std::string> data;
    for (auto& m : seen) {
      auto* items = std::get_if<wire::LinkItems>(&m);
      ASSERT_NE(items, nullptr) << "step " << i;
      EXPECT_EQ(items->conversation, step.from_a ? b_ref : a_ref_) << "step " << i;
      for (auto& it : items->items) {
        got.push_back(it.kind);
        if (it.kind == K::kData) data.emplace_back(it.data.begin(), it.data.end());
      }
    }
    if (step.seen.empty() && step.items[0].kind == K::kRequestToSend) continue;
    EXPECT_EQ(got, step.seen) << "step " << i;
    std::vector<std::string> sent;
    for (auto& it : step.items) {
      if (it.kind == K::kData) sent.emplace_back(it.data.begin(), it.data.end());
    }
    EXPECT_EQ(data, sent) << "step " << i;
  }
  // The confirmed deallocation ended the bracket: each node's end is answered by the other's.
  node_sends(b, wire::LinkEnd{b_ref});
  EXPECT_EQ(kinds(b), std::vector<K>{kEndMark});
  node_sends(a, wire::LinkEnd{a_ref_});
  EXPECT_EQ(kinds(a), std::vector<K>{kEndMark});
  EXPECT_TRUE(a.violations.empty());
  EXPECT_TRUE(b.violations.empty());
}

TEST_F(MapperPair, EndingsAndErrorsArriveAsTheEnginesOutcomes) {
  struct Case {
    const char* name;
    bool from_a;  // A sends; else B (which receives) sends
    wire::LinkItem item;
    wire::LinkItem seen;
  };
  auto abend = [](wire::LinkAbend kind) {
    wire::LinkItem i = item(K::kDeallocAbend);
    i.abend = kind;
    return i;
  };
  auto failure = [](std::uint8_t flags, std::uint32_t sense) {
    wire::LinkItem i = item(K::kResourceFailure);
    i.flags = flags;
    i.sense = sense;
    return i;
  };
  wire::LinkItem purging = item(K::kProgramError);
  purging.flags = wire::kItemPurging;
  const Case cases[] = {
      {"dealloc flush", true, item(K::kDeallocNormal), item(K::kDeallocNormal)},
      {"abend program", true, abend(wire::LinkAbend::kProgram), abend(wire::LinkAbend::kProgram)},
      {"abend service", true, abend(wire::LinkAbend::kService), abend(wire::LinkAbend::kService)},
      {"abend timer", false, abend(wire::LinkAbend::kTimer), abend(wire::LinkAbend::kTimer)},
      {"error while sending", true, item(K::kProgramError), item(K::kProgramError)},
      {"error while receiving", false, purging, purging},
      {"failure, retry", true, failure(wire::kItemRetry, 0), failure(wire::kItemRetry, 0)},
      {"failure, no retry", false, failure(0, sna::sense::kResourceFailureNoRetry),
       failure(0, sna::sense::kResourceFailureNoRetry)},
  };
  std::uint8_t n = 0;
  for (const auto& c : cases) {
    session_[7] = ++n;
    a_ref_.number = 100 + n;
    const auto b_ref = start();
    if (c.from_a) {
      node_sends_items(a, a_ref_, {c.item});
    } else {
      node_sends_items(b, b_ref, {c.item});
    }
    auto seen = take(c.from_a ? b : a);
    ASSERT_FALSE(seen.empty()) << c.name;
    const auto* items = std::get_if<wire::LinkItems>(&seen[0]);
    ASSERT_NE(items, nullptr) << c.name;
    ASSERT_EQ(items->items.size(), 1u) << c.name;
    EXPECT_EQ(items->items[0], c.seen) << c.name;
  }
}

TEST_F(MapperPair, AttachRefusedCarriesItsSense) {
  bind(4096, 4);
  wire::LinkAttach attach = attach_to("NOSUCH");
  node_sends(a, attach);
  auto in = take(b);
  ASSERT_EQ(in.size(), 1u);
  const auto ref = std::get<wire::LinkAttach>(in[0]).conversation;
  wire::LinkItem refused = item(K::kAttachRefused);
  refused.sense = sna::sense::kTpNotRecognised;
  node_sends_items(b, ref, {refused});
  node_sends(b, wire::LinkEnd{ref});
  auto seen = take(a);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(std::get<wire::LinkItems>(seen[0]).items, std::vector<wire::LinkItem>{refused});
  EXPECT_TRUE(std::holds_alternative<wire::LinkEnd>(seen[1]));
}

TEST_F(MapperPair, ConversationSecurityCrossesInTheAttach) {
  start(0, 0, wire::LinkSecurity::kSame);
  EXPECT_EQ(last_attach_.security, wire::LinkSecurity::kSame);
  EXPECT_EQ(last_attach_.user_id, "CLERK");
  EXPECT_EQ(last_attach_.conversation_type, 0);
  EXPECT_EQ(last_attach_.sync_level, 0);
  session_[7] = 9;
  a_ref_.number = 7;
  start(1, 1, wire::LinkSecurity::kProgram);
  EXPECT_EQ(last_attach_.security, wire::LinkSecurity::kProgram);
  EXPECT_EQ(last_attach_.user_id, "CLERK");
  EXPECT_EQ(last_attach_.password, "SECRET");
}

TEST_F(MapperPair, AnAlreadyVerifiedUserIsDroppedByAnEndThatDoesNotTrustItsPartner) {
  reset_ends(/*b_trusting=*/false);
  start(0, 0, wire::LinkSecurity::kSame);
  EXPECT_EQ(last_attach_.security, wire::LinkSecurity::kNone);
  EXPECT_EQ(last_attach_.user_id, "");
}

TEST_F(MapperPair, BasicDataCrossesAsLogicalRecords) {
  const auto b_ref = start(0, 0);
  const std::string records = std::string("\x00\x07", 2) + "HELLO" + std::string("\x00\x02", 2);
  node_sends_items(a, a_ref_, {item(K::kData, records), item(K::kDeallocNormal)});
  auto seen = take(b);
  ASSERT_EQ(seen.size(), 2u);
  const auto& items = std::get<wire::LinkItems>(seen[0]).items;
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(std::string(items[0].data.begin(), items[0].data.end()), records);
  EXPECT_EQ(items[1].kind, K::kDeallocNormal);
  EXPECT_EQ(std::get<wire::LinkEnd>(seen[1]).conversation, b_ref);
  // The RU is the records as they are: no GDS ID in a basic conversation.
  const auto& last = a.sent.back();
  EXPECT_EQ(sna::Bytes(last.end() - static_cast<std::ptrdiff_t>(records.size()), last.end()),
            sna::Bytes(records.begin(), records.end()));
}

TEST_F(MapperPair, CnosCrossesOnASnasvcmgSessionAndItsAnswersComeBack) {
  const wire::CnosAnswer answers[] = {wire::CnosAnswer::kAccepted, wire::CnosAnswer::kRejected,
                                      wire::CnosAnswer::kPending};
  std::uint32_t request = 70;
  for (auto answer : answers) {
    node_sends(a, wire::LinkCnos{++request, "NETA.LUA", "NETB.LUB", "#INTER", 4});
    auto in = take(b);
    ASSERT_EQ(in.size(), 1u);
    const auto cnos = std::get<wire::LinkCnos>(in[0]);
    EXPECT_EQ(cnos.source_lu, FqLuName("NETA.LUA"));
    EXPECT_EQ(cnos.target_lu, FqLuName("NETB.LUB"));
    EXPECT_EQ(cnos.mode, "#INTER");
    EXPECT_EQ(cnos.session_limit, 4u);
    node_sends(b, wire::LinkCnosReply{cnos.request, answer});
    auto out = take(a);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(std::get<wire::LinkCnosReply>(out[0]), (wire::LinkCnosReply{request, answer}));
  }
  // Every mode: an empty mode name.
  node_sends(a, wire::LinkCnos{++request, "NETA.LUA", "NETB.LUB", "", 0});
  auto in = take(b);
  ASSERT_EQ(in.size(), 1u);
  EXPECT_EQ(std::get<wire::LinkCnos>(in[0]).mode, "");
  EXPECT_TRUE(a.violations.empty());
  EXPECT_TRUE(b.violations.empty());
}

// A slow receiver: the sender's node is told its data has left only as the partner's pacing
// lets it go, so what the sending side holds stays within the node's own window.
TEST_F(MapperPair, ASlowReceiverHoldsTheSenderWithinItsWindow) {
  const auto b_ref = start();
  const std::string record(30000, 'D');
  std::size_t acked = 0;
  std::size_t delivered_units = 0;
  for (int i = 0; i < 200; ++i) {
    node_sends_items(a, a_ref_, {item(K::kData, record)});
    for (auto& m : take(a, true)) {
      if (auto* ack = std::get_if<wire::LinkAck>(&m)) acked += ack->bytes;
    }
    for (auto& m : take(b)) {
      if (auto* items = std::get_if<wire::LinkItems>(&m)) {
        for (auto& it : items->items) delivered_units += it.data.size() + wire::kItemCharge;
      }
    }
  }
  // B's node acknowledged nothing: B's mapper delivered at most its window, and A's node was
  // told of no more than what left.
  EXPECT_LE(delivered_units, wire::kConversationWindow);
  EXPECT_LE(acked, wire::kConversationWindow);
  EXPECT_GT(delivered_units, 0u);
  // Once B's node takes it, the rest flows.
  std::size_t total = delivered_units;
  for (int round = 0; round < 1000 && total < 200 * (record.size() + wire::kItemCharge);
       ++round) {
    node_sends(b, wire::LinkAck{b_ref, static_cast<std::uint32_t>(delivered_units)});
    delivered_units = 0;
    for (auto& m : take(b)) {
      if (auto* items = std::get_if<wire::LinkItems>(&m)) {
        for (auto& it : items->items) delivered_units += it.data.size() + wire::kItemCharge;
      }
    }
    total += delivered_units;
  }
  EXPECT_EQ(total, 200 * (record.size() + wire::kItemCharge));
  EXPECT_TRUE(b.violations.empty());
}

// A receiving node acknowledges in steps (a quarter MiB), so some of what its program took stays
// unacknowledged: even with the largest RUs a node may ask for, the next window is still granted
// and a stream goes through.
TEST_F(MapperPair, AStreamOfTheLargestRusCrossesAgainstAcknowledgementsInSteps) {
  node_sends(a, wire::LinkBind{session_, "NETA.LUA", "NETB.LUB", "#INTER", 1u << 20, 8});
  node_sends(b, wire::LinkBindReply{session_, true});
  take(a), take(b);
  wire::LinkAttach attach = attach_to("PAYROLL");
  attach.conversation_type = 0;
  node_sends(a, attach);
  const auto b_ref = std::get<wire::LinkAttach>(take(b).at(0)).conversation;
  node_sends_items(b, b_ref, {item(K::kAttachAccepted)});
  constexpr std::size_t kStep = 256 * 1024;
  const std::string chunk(60000, 'S');
  constexpr int kChunks = 64;
  for (int i = 0; i < kChunks; ++i) node_sends_items(a, a_ref_, {item(K::kData, chunk)});
  std::size_t received = 0, unacknowledged = 0;
  for (int round = 0; round < 10000; ++round) {
    bool any = false;
    for (auto& m : take(b)) {
      if (auto* items = std::get_if<wire::LinkItems>(&m)) {
        for (auto& it : items->items) {
          received += it.data.size();
          unacknowledged += it.data.size() + wire::kItemCharge;
          any = true;
        }
      }
    }
    if (unacknowledged >= kStep) {
      node_sends(b, wire::LinkAck{b_ref, static_cast<std::uint32_t>(unacknowledged)});
      unacknowledged = 0;
      any = true;
    }
    if (!any) break;
  }
  EXPECT_EQ(received, kChunks * chunk.size());
  EXPECT_TRUE(b.violations.empty());
}

// A record longer than an RU goes as a chain of RUs (BC on the first, EC on the last), and one
// longer than a GDS segment in LL-only segments after the first; the partner's node gets it
// whole, once.
TEST_F(MapperPair, ARecordLongerThanAnRuGoesAsOneChain) {
  bind(1024, 8);
  wire::LinkAttach attach = attach_to("PAYROLL");
  node_sends(a, attach);
  const auto b_ref = std::get<wire::LinkAttach>(take(b).at(0)).conversation;
  node_sends_items(b, b_ref, {item(K::kAttachAccepted)});
  std::string record(40000, 'r');
  for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<char>('a' + i % 26);
  const std::size_t first = a.sent.size();
  node_sends_items(a, a_ref_, {item(K::kData, record), item(K::kData, "next"), item(K::kSend)});
  std::vector<std::string> got;
  for (int round = 0; round < 100; ++round) {
    for (auto& m : take(b)) {
      if (auto* items = std::get_if<wire::LinkItems>(&m)) {
        for (auto& it : items->items) {
          if (it.kind == K::kData) got.emplace_back(it.data.begin(), it.data.end());
          if (it.kind == K::kSend) got.emplace_back("<send>");
        }
      }
    }
    if (!got.empty() && got.back() == "<send>") break;
    node_sends(b, wire::LinkAck{b_ref, 1u << 20});
  }
  EXPECT_EQ(got, (std::vector<std::string>{record, "next", "<send>"}));
  // The chain's RUs: BC, then neither, then EC with CD.
  std::vector<std::string> heads;
  for (std::size_t i = first; i < a.sent.size(); ++i) {
    auto piu = sna::decode_piu(a.sent[i]);
    ASSERT_TRUE(piu);
    if (piu->rh.response || piu->th.expedited) continue;
    EXPECT_LE(piu->ru.size(), 1024u);
    heads.push_back(std::string(piu->rh.bci ? "B" : "-") + (piu->rh.eci ? "E" : "-") +
                    (piu->rh.cdi ? "C" : "-"));
  }
  ASSERT_GE(heads.size(), 3u);
  EXPECT_EQ(heads.front(), "B--");
  EXPECT_EQ(heads[1], "---");
  EXPECT_EQ(heads.back(), "-EC");
}

}  // namespace
}  // namespace tavrin::hpr::testing
