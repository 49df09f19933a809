// The PIUs the session mapper sends, pinned to the frame reference's tables (the RH of each verb,
// the FM headers, the GDS variables), the partner's PIUs that break the session rules and how
// each ends its session or the link, and a tshark decode of a captured exchange.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "frame_model.h"
#include "mapper_pair.h"
#include "sna/fmh.h"
#include "sna/gds.h"
#include "sna/ip_ports.h"
#include "sna/llc.h"
#include "sna/nlp.h"
#include "sna/pcap.h"
#include "sna/piu.h"
#include "sna/ru.h"
#include "sna/sense.h"
#include "tshark_run.h"

namespace tavrin::hpr::testing {
namespace {

using sna::testing::from_hex;
using sna::testing::to_hex;

// The RH and RU of a PIU, in hex.
std::string rh_and_ru(const sna::Bytes& piu) {
  return to_hex(sna::ByteView(piu).subspan(sna::th::kSize));
}

struct Pinned {
  const char* what;
  // Drives the pair (a conversation from A to B has started, A sending) and returns the PIU.
  std::function<sna::Bytes(MapperPair&, wire::ConversationRef b_ref)> drive;
  const char* expected;  // RH then RU
  bool expedited = false;
};

void PrintTo(const Pinned& p, std::ostream* out) { *out << p.what; }

class PinnedPiu : public MapperPair, public ::testing::WithParamInterface<Pinned> {};

wire::LinkItem data_item(K kind, const std::string& data = {}) {
  wire::LinkItem i;
  i.kind = kind;
  i.data.assign(data.begin(), data.end());
  return i;
}

// The last PIU each side sent after driving it.
sna::Bytes last_of(End& end) { return end.sent.empty() ? sna::Bytes{} : end.sent.back(); }

TEST_P(PinnedPiu, IsTheReferencesFrame) {
  const auto b_ref = start();
  const Pinned& p = GetParam();
  const sna::Bytes piu = p.drive(*this, b_ref);
  auto decoded = sna::decode_piu(piu);
  ASSERT_TRUE(decoded) << p.what;
  EXPECT_EQ(decoded->th.expedited, p.expedited) << p.what;
  EXPECT_EQ(rh_and_ru(piu), p.expected) << p.what;
}

const Pinned kPinned[] = {
    // Frame 12: the FMH-5 opens the bracket (FI BB BC EC RQE1, PI on the first RU of a window).
    {"attach",
     [](MapperPair& m, wire::ConversationRef) { return m.a.sent[1]; },
     "0b9180" "1205" "02ff" "0003" "d10040" "07d7c1e8d9d6d3d3" "00"},
    // The accepted attach: an unsolicited IPM granting nothing more.
    {"attach accepted",
     [](MapperPair& m, wire::ConversationRef) { return m.b.sent[1]; },
     "830100" "400000", true},
    {"mapped data, flushed",
     [](MapperPair& m, wire::ConversationRef) {
       m.node_sends_items(m.a, m.a_ref_, {data_item(K::kData, "HELLO")});
       return last_of(m.a);
     },
     "039000" "000912ff48454c4c4f"},
    {"data and receive: CD",
     [](MapperPair& m, wire::ConversationRef) {
       m.node_sends_items(m.a, m.a_ref_, {data_item(K::kData, "HI"), data_item(K::kSend)});
       return last_of(m.a);
     },
     "039020" "000612ff4849"},
    // Indicators without data ride on LUSTAT X'0006' (frame 15).
    {"receive alone: LUSTAT with CD",
     [](MapperPair& m, wire::ConversationRef) {
       m.node_sends_items(m.a, m.a_ref_, {data_item(K::kSend)});
       return last_of(m.a);
     },
     "439020" "0400060000"},
    {"confirm alone: LUSTAT RQD1",
     [](MapperPair& m, wire::ConversationRef) {
       m.node_sends_items(m.a, m.a_ref_, {data_item(K::kConfirm)});
       return last_of(m.a);
     },
     "438000" "0400060000"},
    {"prepare to receive, confirm: CD RQD1",
     [](MapperPair& m, wire::ConversationRef) {
       m.node_sends_items(m.a, m.a_ref_, {data_item(K::kData, "A"), data_item(K::kConfirmSend)});
       return last_of(m.a);
     },
     "038020" "000512ff41"},
    {"deallocate confirm: CEB RQD1",
     [](MapperPair& m, wire::ConversationRef) {
       m.node_sends_items(m.a, m.a_ref_,
                          {data_item(K::kData, "A"), data_item(K::kConfirmDealloc)});
       return last_of(m.a);
     },
     "038001" "000512ff41"},
    {"deallocate flush: CEB RQE1 (frame 21)",
     [](MapperPair& m, wire::ConversationRef) {
       m.node_sends_items(m.a, m.a_ref_, {data_item(K::kDeallocNormal)});
       return last_of(m.a);
     },
     "439001" "0400060000"},
    // Frame 16: CONFIRMED is the +RSP to the LUSTAT that asked.
    {"confirmed",
     [](MapperPair& m, wire::ConversationRef b_ref) {
       m.node_sends_items(m.a, m.a_ref_, {data_item(K::kConfirm)});
       m.node_sends_items(m.b, b_ref, {data_item(K::kConfirmed)});
       return last_of(m.b);
     },
     "c38000" "04"},
    // Frame 20: an abend is an FMH-7 X'0864' with CEB.
    {"deallocate abend",
     [](MapperPair& m, wire::ConversationRef) {
       m.node_sends_items(m.a, m.a_ref_, {data_item(K::kDeallocAbend)});
       return last_of(m.a);
     },
     "0b9001" "070708640000" "00"},
    {"send error in send state",
     [](MapperPair& m, wire::ConversationRef) {
       m.node_sends_items(m.a, m.a_ref_, {data_item(K::kProgramError)});
       return last_of(m.a);
     },
     "0b9000" "070708890000" "00"},
    // Frame 17: from receive state, -RSP(0846) first, then the FMH-7.
    {"send error in receive state: -RSP(0846)",
     [](MapperPair& m, wire::ConversationRef b_ref) {
       m.node_sends_items(m.b, b_ref, {data_item(K::kProgramError)});
       return m.b.sent[m.b.sent.size() - 2];
     },
     "879000" "08460000"},
    // Frame 19: REQUEST_TO_SEND is SIGNAL, expedited, RQD1.
    {"request to send",
     [](MapperPair& m, wire::ConversationRef b_ref) {
       m.node_sends_items(m.b, b_ref, {data_item(K::kRequestToSend)});
       return last_of(m.b);
     },
     "438000" "c900010000", true},
    // Frame 22: a refused attach is an FMH-7 with the refusal's sense and CEB.
    {"attach refused",
     [](MapperPair& m, wire::ConversationRef b_ref) {
       wire::LinkItem refused = data_item(K::kAttachRefused);
       refused.sense = sna::sense::kTpNotRecognised;
       m.node_sends_items(m.b, b_ref, {refused});
       return last_of(m.b);
     },
     "0b9101" "070710086021" "00"},
    {"resource failure, no retry",
     [](MapperPair& m, wire::ConversationRef) {
       wire::LinkItem failure = data_item(K::kResourceFailure);
       failure.sense = sna::sense::kResourceFailureNoRetry;
       m.node_sends_items(m.a, m.a_ref_, {failure});
       return last_of(m.a);
     },
     "0b9001" "07071008600b" "00"},
    // Frames 30-31: UNBIND type X'01' once the conversation is over.
    {"unbind",
     [](MapperPair& m, wire::ConversationRef) {
       m.node_sends_items(m.a, m.a_ref_, {data_item(K::kDeallocNormal)});
       m.node_sends(m.a, wire::LinkEnd{m.a_ref_});
       m.node_sends(m.a, wire::LinkUnbind{m.session_});
       return m.a.sent.back();
     },
     "6b8000" "3201", true},
    {"+RSP(UNBIND)",
     [](MapperPair& m, wire::ConversationRef) {
       m.node_sends_items(m.a, m.a_ref_, {data_item(K::kDeallocNormal)});
       m.node_sends(m.a, wire::LinkEnd{m.a_ref_});
       m.node_sends(m.a, wire::LinkUnbind{m.session_});
       return m.b.sent.back();
     },
     "eb8000" "32", true},
};

INSTANTIATE_TEST_SUITE_P(Mapper, PinnedPiu, ::testing::ValuesIn(kPinned),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// A solicited IPM answers the PI of a window with the next window (frame 13).
TEST_F(MapperPair, APacingIndicatorIsAnsweredWithASolicitedIpm) {
  const auto b_ref = start();
  (void)b_ref;
  // The attach was the first of a window of three: two more go, the third RU asks again.
  for (int i = 0; i < 3; ++i) node_sends_items(a, a_ref_, {item(K::kData, "R")});
  bool solicited = false;
  for (const auto& piu : b.sent) {
    if (rh_and_ru(piu).rfind("830100", 0) == 0 && rh_and_ru(piu).substr(6, 2) == "00") {
      solicited = true;
    }
  }
  EXPECT_TRUE(solicited);
  EXPECT_TRUE(b.violations.empty());
}

// What a partner may send that breaks the rules, and how each ends: the session (UNBIND type
// X'FE' with the sense that says why, and the node hears that its session and conversation
// failed) or, when no session can be named, the link.
struct Refusal {
  const char* what;
  std::function<sna::Bytes(const wire::SessionId&)> piu;
  std::uint32_t sense;  // 0: the link ends
};

sna::Bytes request(const wire::SessionId& id, sna::Rh rh, sna::ByteView ru, bool exp = false) {
  sna::Fid5Th th;
  th.expedited = exp;
  th.snf = 9;
  std::copy(id.begin(), id.end(), th.session_address.begin());
  return sna::encode_piu(th, rh, ru);
}

sna::Rh fmd_request() {
  sna::Rh rh;
  rh.dr1 = true;
  rh.eri = true;
  return rh;
}

const Refusal kRefusals[] = {
    {"a TH cut short", [](const wire::SessionId&) { return from_hex("5c00000100"); }, 0},
    {"a FID2 TH", [](const wire::SessionId&) { return from_hex("2c000102000103900000"); }, 0},
    {"an RH cut short", [](const wire::SessionId& id) {
       sna::Bytes piu = request(id, fmd_request(), {});
       piu.resize(sna::th::kSize + 2);
       return piu;
     }, 0},
    {"an unknown session address", [](const wire::SessionId&) {
       return request({9, 9, 9, 9, 9, 9, 9, 9}, fmd_request(), from_hex("000512ffc1"));
     }, 0},
    {"a second attach on a session in use", [](const wire::SessionId& id) {
       sna::Rh rh = fmd_request();
       rh.fi = true;
       rh.bbi = true;
       sna::Fmh5 fmh;
       fmh.tp_name = "OTHER";
       return request(id, rh, sna::encode_fmh5(fmh));
     }, sna::choice::kBracketErrorSense},
    {"an RU over the bound size", [](const wire::SessionId& id) {
       sna::Bytes ru = sna::encode_gds(sna::gds::kApplicationData, sna::Bytes(4096, 0xC1));
       return request(id, fmd_request(), ru);
     }, sna::choice::kRuTooLongSense},
    {"a record that runs past its chain", [](const wire::SessionId& id) {
       return request(id, fmd_request(), from_hex("00ff12ffc1"));
     }, sna::choice::kInvalidRuSense},
    {"an FM header that is not one", [](const wire::SessionId& id) {
       sna::Rh rh = fmd_request();
       rh.fi = true;
       return request(id, rh, from_hex("0207"));
     }, sna::choice::kInvalidRuSense},
    {"a solicited IPM nobody asked for", [](const wire::SessionId& id) {
       sna::Rh rh;
       rh.response = true;
       rh.pi = true;
       return request(id, rh, from_hex("000003"), true);
     }, sna::choice::kPacingErrorSense},
    {"an expedited request that is not SIGNAL", [](const wire::SessionId& id) {
       sna::Rh rh;
       rh.category = sna::RuCategory::kDfc;
       rh.dr1 = true;
       return request(id, rh, from_hex("0400060000"), true);
     }, sna::choice::kInvalidRuSense},
};

void PrintTo(const Refusal& r, std::ostream* out) { *out << r.what; }

class RefusedPiu : public MapperPair, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedPiu, EndsTheSessionWithItsSenseOrTheLink) {
  const Refusal& r = GetParam();
  // B binds with a small RU size so that the oversized RU is one.
  bind(1024, 4);
  wire::LinkAttach attach = attach_to("PAYROLL");
  node_sends(a, attach);
  const auto in = take(b);
  ASSERT_EQ(in.size(), 1u);
  const auto b_ref = std::get<wire::LinkAttach>(in[0]).conversation;
  const std::size_t sent_before = b.sent.size();

  b.mapper->from_partner(r.piu(session_));
  if (r.sense == 0) {
    ASSERT_EQ(b.violations.size(), 1u) << r.what;
    EXPECT_TRUE(take(b).empty()) << r.what;
    return;
  }
  EXPECT_TRUE(b.violations.empty()) << r.what;
  ASSERT_GT(b.sent.size(), sent_before) << r.what;
  auto unbind = sna::decode_piu(b.sent.back());
  ASSERT_TRUE(unbind) << r.what;
  EXPECT_EQ(rh_and_ru(b.sent.back()).substr(0, 6), "6b8000") << r.what;
  auto ru = sna::decode_unbind(unbind->ru);
  ASSERT_TRUE(ru) << r.what;
  EXPECT_EQ(ru->type, sna::ru::kUnbindSessionFailure) << r.what;
  EXPECT_EQ(ru->sense(), r.sense) << r.what;
  // The node hears that the session is gone under its conversation.
  const auto told = take(b);
  ASSERT_EQ(told.size(), 3u) << r.what;
  EXPECT_EQ(std::get<wire::LinkUnbind>(told[0]).session, session_) << r.what;
  const auto& failure = std::get<wire::LinkItems>(told[1]);
  EXPECT_EQ(failure.conversation, b_ref);
  EXPECT_EQ(failure.items.at(0).kind, K::kResourceFailure) << r.what;
  EXPECT_TRUE(std::holds_alternative<wire::LinkEnd>(told[2])) << r.what;
  // What else comes on it is ignored until the partner answers the UNBIND.
  b.mapper->from_partner(request(session_, fmd_request(), from_hex("000512ffc1")));
  EXPECT_TRUE(take(b).empty()) << r.what;
  EXPECT_TRUE(b.violations.empty()) << r.what;
}

INSTANTIATE_TEST_SUITE_P(Mapper, RefusedPiu, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// Data outside a bracket: after the conversation ended, before another attach.
TEST_F(MapperPair, DataOutsideABracketEndsTheSession) {
  const auto b_ref = start();
  node_sends_items(a, a_ref_, {item(K::kDeallocNormal)});
  node_sends(b, wire::LinkEnd{b_ref});
  take(b);
  b.mapper->from_partner(request(session_, fmd_request(), from_hex("000512ffc1")));
  auto unbind = sna::decode_piu(b.sent.back());
  ASSERT_TRUE(unbind);
  auto ru = sna::decode_unbind(unbind->ru);
  ASSERT_TRUE(ru);
  EXPECT_EQ(ru->sense(), sna::choice::kBracketErrorSense);
  const auto told = take(b);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<wire::LinkUnbind>(told[0]));
}

// A captured exchange (bind, a mapped conversation with confirm, an error, request to send, the
// end, CNOS and unbind), each PIU in an NLP as RTP sends it, decodes in tshark with no malformed
// or expert line, and with the TH and RH fields the mapper set.
TEST_F(MapperPair, ACapturedExchangeDecodesCleanlyInTshark) {
  const std::string tshark = sna::testing::find_tshark();
  if (tshark.empty()) GTEST_SKIP() << "tshark was not found on the PATH (Debian package tshark)";
  std::vector<std::pair<bool, sna::Bytes>> order;  // from A, PIU
  std::size_t seen_a = 0, seen_b = 0;
  auto collect = [&] {
    // The two sides' PIUs in the order they were sent is not kept; each side's order is.
    for (; seen_a < a.sent.size(); ++seen_a) order.push_back({true, a.sent[seen_a]});
    for (; seen_b < b.sent.size(); ++seen_b) order.push_back({false, b.sent[seen_b]});
  };
  const auto b_ref = start();
  collect();
  node_sends_items(a, a_ref_, {item(K::kData, "HELLO"), item(K::kConfirmSend)});
  node_sends_items(b, b_ref, {item(K::kConfirmed), item(K::kRequestToSend)});
  node_sends_items(b, b_ref, {item(K::kData, "WORLD"), item(K::kProgramError)});
  node_sends_items(b, b_ref, {item(K::kData, "BYE"), item(K::kDeallocNormal)});
  node_sends(a, wire::LinkEnd{a_ref_});
  node_sends(b, wire::LinkEnd{b_ref});
  node_sends(a, wire::LinkCnos{5, "NETA.LUA", "NETB.LUB", "#INTER", 2});
  for (auto& m : take(b)) {
    if (auto* c = std::get_if<wire::LinkCnos>(&m)) {
      node_sends(b, wire::LinkCnosReply{c->request, wire::CnosAnswer::kAccepted});
    }
  }
  node_sends(a, wire::LinkUnbind{session_});
  collect();
  ASSERT_TRUE(a.violations.empty());
  ASSERT_TRUE(b.violations.empty());

  char folder[] = "/tmp/hpr-mapper-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/sessions.pcap";
  sna::PcapWriter writer;
  std::string error;
  ASSERT_TRUE(writer.open(path, error)) << error;
  std::uint32_t bsn_a = 0, bsn_b = 0, n = 0;
  std::vector<std::string> expected_rh;
  for (const auto& [from_a, piu] : order) {
    sna::Nhdr nhdr;
    nhdr.priority = sna::Priority::kHigh;
    nhdr.route = {from_a ? sna::choice::kAnrLabelToResponder : sna::choice::kAnrLabelToInitiator};
    sna::Thdr thdr;
    thdr.tcid = {0, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(from_a ? 2 : 1)};
    std::uint32_t& bsn = from_a ? bsn_a : bsn_b;
    thdr.bsn = bsn;
    bsn += static_cast<std::uint32_t>(piu.size());
    const sna::Bytes nlp = sna::encode_nlp(nhdr, thdr, piu);
    sna::LlcHeader llc;
    const sna::Bytes frame = sna::encode_llc(llc, nlp);
    const unsigned offset = sna::priority_port_offset(nhdr.priority);
    sna::TracedDatagram d;
    d.seconds = 1700000000;
    d.microseconds = n++;
    d.source = from_a ? sna::Ipv4Address{127, 0, 0, 2} : sna::Ipv4Address{127, 0, 0, 3};
    d.destination = from_a ? sna::Ipv4Address{127, 0, 0, 3} : sna::Ipv4Address{127, 0, 0, 2};
    d.source_port = static_cast<std::uint16_t>(sna::kDefaultFirstPort + offset);
    d.destination_port = d.source_port;
    d.tos = sna::precedence_tos(offset);
    d.payload = frame;
    ASSERT_TRUE(writer.write(d));
    expected_rh.push_back(to_hex(sna::ByteView(piu).subspan(sna::th::kSize, sna::rh::kSize)));
  }
  ASSERT_TRUE(writer.close());

  std::vector<std::string> args = {tshark, "-r", path, "-T", "fields", "-E", "separator=|",
                                   "-e", "sna.th.fid", "-e", "sna.th.mpf", "-e", "sna.th.efi",
                                   "-e", "sna.rh.0", "-e", "sna.rh.1", "-e", "sna.rh.2",
                                   "-e", "_ws.malformed", "-e", "_ws.expert"};
  for (unsigned port = 0; port < sna::kPortCount; ++port) {
    args.push_back("-d");
    args.push_back("udp.port==" + std::to_string(sna::kDefaultFirstPort + port) + ",llc");
  }
  const auto out = sna::testing::output_of(args);
  ASSERT_TRUE(out.has_value()) << "tshark failed";
  std::stringstream lines(*out);
  std::string line;
  std::size_t i = 0;
  for (; std::getline(lines, line); ++i) {
    ASSERT_LT(i, order.size());
    std::vector<std::string> f;
    std::stringstream fields(line);
    std::string field;
    while (std::getline(fields, field, '|')) f.push_back(field);
    f.resize(8);
    EXPECT_EQ(f[0], "0x05") << "frame " << i + 1;
    EXPECT_EQ(f[1], "3") << "frame " << i + 1;
    EXPECT_EQ(f[2], sna::decode_piu(order[i].second)->th.expedited ? "1" : "0")
        << "frame " << i + 1;
    // tshark's RH bytes, as 0x.. each, against what the mapper put there; a response's third
    // byte is not shown.
    const std::string rh = expected_rh[i];
    EXPECT_EQ(f[3], "0x" + rh.substr(0, 2)) << "frame " << i + 1;
    EXPECT_EQ(f[4], "0x" + rh.substr(2, 2)) << "frame " << i + 1;
    EXPECT_TRUE(f[6].empty()) << "frame " << i + 1 << " malformed";
    EXPECT_TRUE(f[7].empty()) << "frame " << i + 1 << " expert: " << f[7];
  }
  EXPECT_EQ(i, order.size());
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tavrin::hpr::testing

namespace tavrin::hpr::testing {
namespace {

// A partner's Attach that names a user without vouching for it and without a password is not
// taken as one without security: the node checks it, and it fails.
TEST_F(MapperPair, AUserThePartnerDoesNotVouchForIsTheNodesToCheck) {
  bind(1024, 4);
  sna::Fmh5 fmh;
  fmh.tp_name = "PAYROLL";
  fmh.access_security.push_back({sna::fmh::kSecurityUserId, sna::to_ebcdic("CLERK")});
  sna::Rh rh = fmd_request();
  rh.fi = true;
  rh.bbi = true;
  b.mapper->from_partner(request(session_, rh, sna::encode_fmh5(fmh)));
  auto in = take(b);
  ASSERT_EQ(in.size(), 1u);
  const auto& attach = std::get<wire::LinkAttach>(in[0]);
  EXPECT_EQ(attach.security, wire::LinkSecurity::kProgram);
  EXPECT_EQ(attach.user_id, "CLERK");
  EXPECT_EQ(attach.password, "");
}

}  // namespace
}  // namespace tavrin::hpr::testing
