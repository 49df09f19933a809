// The LDLC link station against another one and against a raw socket that stands for a partner:
// activation both ways and what it settles, XID3s that are refused, TEST answered, liveness
// finding a silent partner, DISC/DM, and datagrams from strangers dropped and counted.
#include <gtest/gtest.h>

#include <asio/ip/udp.hpp>

#include "sna/llc.h"
#include "sna/xid3.h"
#include "station_pair.h"

namespace tavrin::hpr::testing {
namespace {

using asio::ip::udp;
using namespace std::chrono_literals;

// A socket at an address and port of its own, sending LLC frames to node A's signalling port.
class RawPeer {
 public:
  RawPeer(asio::io_context& io, const std::string& address, int port)
      : socket_(io, udp::endpoint(asio::ip::make_address_v4(address),
                                  static_cast<std::uint16_t>(port))) {}
  void send(int port, const sna::Bytes& frame) {
    socket_.send_to(asio::buffer(frame), udp::endpoint(asio::ip::make_address_v4(kAddressA),
                                                       static_cast<std::uint16_t>(port)));
  }
  // The next datagram, or empty when none comes within the bound.
  sna::Bytes receive(asio::io_context& io) {
    sna::Bytes buffer(65536);
    udp::endpoint from;
    std::size_t size = 0;
    bool got = false;
    socket_.async_receive_from(asio::buffer(buffer), from,
                               [&](const std::error_code& ec, std::size_t n) {
                                 got = !ec;
                                 size = n;
                               });
    run_until(io, [&] { return got; }, std::chrono::seconds(10));
    if (!got) socket_.cancel();
    io.run_for(1ms);
    buffer.resize(got ? size : 0);
    return buffer;
  }

 private:
  udp::socket socket_;
};

sna::Bytes llc_frame(sna::LlcKind kind, bool response, bool poll_final, sna::ByteView info = {},
                     std::uint8_t sap = sna::llc::kDefaultSap) {
  sna::LlcHeader h;
  h.dsap = sap;
  h.ssap = sap;
  h.kind = kind;
  h.response = response;
  h.poll_final = poll_final;
  return sna::encode_llc(h, info);
}

TEST_F(StationPair, ActivatesBothWaysAndSettlesTgRoleAndBtu) {
  struct Case {
    std::uint8_t tg_a, tg_b;
    std::uint16_t btu_a, btu_b;
    std::uint8_t tg;
  };
  for (const Case c : {Case{0, 0, 1461, 1461, kFirstDynamicTg}, Case{0, 5, 1461, 900, 5},
                       Case{7, 7, 9000, 4095, 7}}) {
    SCOPED_TRACE("TG " + std::to_string(c.tg_a) + "/" + std::to_string(c.tg_b));
    settings_a_.tg_number = c.tg_a;
    settings_b_.tg_number = c.tg_b;
    settings_a_.max_btu = c.btu_a;
    settings_b_.max_btu = c.btu_b;
    make_stations();
    ASSERT_TRUE(a_->start());
    ASSERT_TRUE(b_->start());
    ASSERT_TRUE(run_until(io_, [&] { return both_active(); }));
    const Negotiated& na = *a_->negotiated();
    const Negotiated& nb = *b_->negotiated();
    EXPECT_EQ(na.partner_cp_name, "NET1.NODEB");
    EXPECT_EQ(nb.partner_cp_name, "NET1.NODEA");
    EXPECT_EQ(na.partner_node_id, 0x05D00002u);
    EXPECT_FALSE(na.partner_network_node);
    EXPECT_FALSE(na.partner_cp_cp_sessions);
    EXPECT_EQ(na.tg_number, c.tg);
    EXPECT_EQ(nb.tg_number, c.tg);
    const std::uint16_t btu = std::min<std::uint16_t>({c.btu_a, c.btu_b, kMaxBtu});
    EXPECT_EQ(na.send_btu, btu);
    EXPECT_EQ(nb.send_btu, btu);
    // The higher node ID wins the role contest.
    EXPECT_FALSE(na.primary);
    EXPECT_TRUE(nb.primary);
    EXPECT_EQ(record_a_.actives, 1);
    EXPECT_EQ(record_b_.actives, 1);
    // An NLP longer than the BTU does not go.
    EXPECT_FALSE(a_->send_nlp(sna::Priority::kNetwork, sna::Bytes(btu + 1u)));
    a_.reset();
    b_.reset();
    ports_a_.reset();
    ports_b_.reset();
    record_a_ = {};
    record_b_ = {};
  }
}

// The first station's XID3 command goes before its partner's ports are open and is lost: the
// two still activate at once, on the partner's command and its answer, whichever end wins the
// role contest (B, the higher node ID). The retry timer is far off, so only that shows here.
TEST_F(StationPair, AFirstXidLostBeforeThePartnerListensDoesNotWaitForTheRetryTimer) {
  for (const bool primary_first : {true, false}) {
    SCOPED_TRACE(primary_first ? "the primary starts first" : "the other starts first");
    settings_a_.ldlc.retry_timer = 1h;
    settings_b_.ldlc.retry_timer = 1h;
    make_stations();
    LinkStation& first = primary_first ? *b_ : *a_;
    LinkStation& second = primary_first ? *a_ : *b_;
    UdpPorts& late_ports = primary_first ? *ports_a_ : *ports_b_;
    late_ports.close();
    ASSERT_TRUE(first.start());
    io_.run_for(20ms);  // the first XID3 is gone
    std::string error;
    ASSERT_TRUE(late_ports.open(error)) << error;
    ASSERT_TRUE(second.start());
    EXPECT_TRUE(run_until(io_, [&] { return both_active(); }, 10s));
    EXPECT_TRUE(b_->negotiated() && b_->negotiated()->primary);
    a_.reset();
    b_.reset();
    ports_a_.reset();
    ports_b_.reset();
  }
}

TEST_F(StationPair, RefusesAPartnerThatNamesAnotherCpOrAnotherTg) {
  partner_of_b_ = "NET1.OTHER";
  make_stations();
  ASSERT_TRUE(a_->start());
  ASSERT_TRUE(b_->start());
  ASSERT_TRUE(run_until(io_, [&] { return b_->counters().refused_xids >= 2; }));
  EXPECT_FALSE(a_->active());
  EXPECT_FALSE(b_->active());
  ASSERT_FALSE(record_b_.notices.empty());
  EXPECT_NE(record_b_.notices.front().find("NET1.NODEA, not NET1.OTHER"), std::string::npos)
      << record_b_.notices.front();

  a_.reset();
  b_.reset();
  ports_a_.reset();
  ports_b_.reset();
  partner_of_b_ = "NET1.NODEA";
  settings_a_.tg_number = 3;
  settings_b_.tg_number = 4;
  record_b_ = {};
  make_stations();
  ASSERT_TRUE(a_->start());
  ASSERT_TRUE(b_->start());
  ASSERT_TRUE(run_until(io_, [&] { return b_->counters().refused_xids >= 2; }));
  EXPECT_FALSE(a_->active() || b_->active());
  EXPECT_NE(record_b_.notices.front().find("TG number 3"), std::string::npos);
}

TEST_F(StationPair, LivenessFindsASilentPartnerAndTheLinkComesBackWhenItReturns) {
  // A second of TESTs unanswered before the partner is taken for gone, so that a loaded machine
  // that holds this process for a moment does not pass for a silent partner.
  settings_a_.ldlc.retry_count = 10;
  settings_b_.ldlc.retry_count = 10;
  make_stations();
  ASSERT_TRUE(a_->start());
  ASSERT_TRUE(b_->start());
  ASSERT_TRUE(run_until(io_, [&] { return both_active(); }));
  // Quiet but present: TEST keeps the link up over several liveness periods.
  const auto tests_before = a_->counters().tests_sent;
  ASSERT_TRUE(run_until(io_, [&] { return a_->counters().tests_sent >= tests_before + 3; }));
  EXPECT_TRUE(both_active());
  EXPECT_EQ(record_a_.downs, 0);

  // B goes silent: its ports close without a word.
  b_.reset();
  ports_b_->close();
  ASSERT_TRUE(run_until(io_, [&] { return record_a_.downs == 1; }));
  EXPECT_NE(record_a_.last_down.find("no answer to TEST"), std::string::npos)
      << record_a_.last_down;
  EXPECT_FALSE(a_->active());

  // B returns: A, still started, activates again.
  std::string error;
  ASSERT_TRUE(ports_b_->open(error)) << error;
  b_ = std::make_unique<LinkStation>(io_, *ports_b_, settings_b_,
                                     StationIdentity{"NET1.NODEB", 0x05D00002, "NET1.NODEA"},
                                     events(record_b_, on_nlp_b_));
  ASSERT_TRUE(b_->start());
  ASSERT_TRUE(run_until(io_, [&] { return both_active(); }));
  EXPECT_EQ(record_a_.actives, 2);
}

TEST_F(StationPair, DiscEndsTheLinkAtBothEndsAndAStoppedStationAnswersDm) {
  make_stations();
  ASSERT_TRUE(a_->start());
  ASSERT_TRUE(b_->start());
  ASSERT_TRUE(run_until(io_, [&] { return both_active(); }));
  a_->stop();
  ASSERT_TRUE(run_until(io_, [&] {
    return a_->state() == LinkStation::State::kStopped && record_b_.downs == 1;
  }));
  EXPECT_EQ(record_b_.last_down, "the partner deactivated the link");
  EXPECT_EQ(record_a_.downs, 0);  // a stop is not a failure
  // B keeps trying; the stopped A answers each XID3 with DM, so B never comes up.
  const auto failed = b_->counters().failed_activations;
  ASSERT_TRUE(run_until(io_, [&] { return b_->counters().failed_activations >= failed + 2; }));
  EXPECT_FALSE(b_->active());
  ASSERT_TRUE(a_->start());
  ASSERT_TRUE(run_until(io_, [&] { return both_active(); }));
}

TEST_F(StationPair, AnswersTestAndDropsStrangersAndBadFrames) {
  ports_a_ = std::make_unique<UdpPorts>(io_, settings_a_.local);
  std::string error;
  ASSERT_TRUE(ports_a_->open(error)) << error;
  a_ = std::make_unique<LinkStation>(io_, *ports_a_, settings_a_,
                                     StationIdentity{"NET1.NODEA", 0x05D00001, "NET1.NODEB"},
                                     events(record_a_, on_nlp_a_));
  // The partner's signalling port, and a stranger's.
  RawPeer partner(io_, kAddressB, port_);
  RawPeer stranger(io_, kAddressStranger, port_);
  ASSERT_TRUE(a_->start());
  // A starts with its XID3 command to the partner.
  const sna::Bytes xid = partner.receive(io_);
  const auto frame = sna::decode_llc(xid);
  ASSERT_TRUE(frame.ok());
  EXPECT_EQ(frame->header.kind, sna::LlcKind::kXid);
  EXPECT_TRUE(frame->header.poll_final);
  EXPECT_FALSE(frame->header.response);
  const auto decoded = sna::decode_xid3(frame->information);
  ASSERT_TRUE(decoded.ok());
  EXPECT_NE(decoded->find(sna::xid3::kCvHprCapabilities), nullptr);
  EXPECT_EQ(decoded->max_btu(), settings_a_.max_btu);

  // TEST is answered with its information field; a stranger's is dropped and counted.
  const sna::Bytes probe = {1, 2, 3, 4};
  stranger.send(port_, llc_frame(sna::LlcKind::kTest, false, true, probe));
  partner.send(port_, llc_frame(sna::LlcKind::kTest, false, true, probe));
  sna::Bytes answer;
  do {
    answer = partner.receive(io_);  // XID3 commands, sent again, may come first
  } while (!answer.empty() && sna::decode_llc(answer)->header.kind != sna::LlcKind::kTest);
  const auto test = sna::decode_llc(answer);
  ASSERT_TRUE(test.ok());
  EXPECT_TRUE(test->header.response);
  EXPECT_TRUE(test->header.poll_final);
  EXPECT_EQ(sna::Bytes(test->information.begin(), test->information.end()), probe);
  EXPECT_EQ(ports_a_->dropped_from_strangers(), 1u);

  // Another SAP, a frame that does not decode, an LLC2 frame: dropped and counted.
  const auto bad_before = a_->counters().bad_frames;
  partner.send(port_, llc_frame(sna::LlcKind::kTest, false, true, probe, 0x08));
  partner.send(port_, {0x04, 0x04});
  partner.send(port_, {0x04, 0x04, 0x01, 0x00});  // a receive-ready
  ASSERT_TRUE(run_until(io_, [&] { return a_->counters().bad_frames == bad_before + 3; }));
  EXPECT_FALSE(a_->active());
}

}  // namespace
}  // namespace tavrin::hpr::testing
