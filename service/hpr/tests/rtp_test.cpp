// Two RTP endpoints over two link stations: opened by Route Setup and the setup exchange, a large
// stream both ways through a line that drops, duplicates, reorders and delays datagrams and
// arrives byte-exact, a partner that falls silent found by the alive timer and by liveness, ARB
// rate requests answered, and a fault from one end failing the other.
#include <gtest/gtest.h>

#include <random>

#include "hpr/rtp_connection.h"
#include "sna/choices.h"
#include "station_pair.h"
#include "udp_impairment_relay.h"

namespace tavrin::hpr::testing {
namespace {

using namespace std::chrono_literals;

const std::string kRelayForA = "127.0.0.4";
const std::string kRelayForB = "127.0.0.5";
constexpr sna::Tcid kTcidA = {0, 0, 0, 1, 0, 0, 0x0A, 0x01};
constexpr sna::Tcid kTcidB = {0, 0, 0, 2, 0, 0, 0x0B, 0x01};

// Messages of pseudo-random sizes and bytes, the same sequence at both ends for a seed.
class MessageSource {
 public:
  explicit MessageSource(std::uint32_t seed) : random_(seed) {}
  sna::Bytes next() {
    sna::Bytes m(std::uniform_int_distribution<std::size_t>(1, 150000)(random_));
    for (auto& b : m) b = static_cast<std::uint8_t>(random_());
    return m;
  }

 private:
  std::mt19937 random_;
};

struct EndRecord {
  bool connected = false;
  bool closed = false;
  std::string failure;
  std::uint32_t sense = 0;
  std::uint64_t messages = 0;
  std::uint64_t bytes = 0;
  std::uint64_t mismatches = 0;
  std::unique_ptr<MessageSource> expected;
};

class RtpPair : public StationPair {
 protected:
  // Through a relay with these impairments (or straight when relay is false).
  void open_link(bool relay, test::Impairments impairments = {}) {
    if (relay) {
      settings_a_.partner.address = kRelayForA;
      settings_b_.partner.address = kRelayForB;
      relay_ = std::make_unique<test::UdpImpairmentRelay>(
          test::RelayEnd{kAddressA, port_}, test::RelayEnd{kRelayForA, port_},
          test::RelayEnd{kAddressB, port_}, test::RelayEnd{kRelayForB, port_}, impairments);
      std::string error;
      ASSERT_TRUE(relay_->start(error)) << error;
    }
    make_stations();
    ASSERT_TRUE(a_->start());
    ASSERT_TRUE(b_->start());
    ASSERT_TRUE(run_until(io_, [&] { return both_active(); }));
    rtp_a_ = make_rtp(*a_, kTcidA, "NET1.NODEA", end_a_);
    rtp_b_ = make_rtp(*b_, kTcidB, "NET1.NODEB", end_b_);
    on_nlp_a_ = [this](sna::ByteView nlp) {
      if (tap_a_) tap_a_(nlp);
      rtp_a_->receive(nlp);
    };
    on_nlp_b_ = [this](sna::ByteView nlp) { rtp_b_->receive(nlp); };
    rtp_a_->start();
    rtp_b_->start();
    ASSERT_TRUE(run_until(io_, [&] { return end_a_.connected && end_b_.connected; }));
  }

  std::unique_ptr<RtpConnection> make_rtp(LinkStation& station, const sna::Tcid& tcid,
                                          const std::string& cp, EndRecord& record) {
    const Negotiated& n = *station.negotiated();
    RtpConnection::Events e;
    e.connected = [&record] { record.connected = true; };
    e.closed = [&record] { record.closed = true; };
    e.failed = [&record](const std::string& reason, std::uint32_t sense) {
      record.failure = reason;
      record.sense = sense;
    };
    e.message = [&record](sna::Bytes&& m) {
      ++record.messages;
      record.bytes += m.size();
      if (record.expected && m != record.expected->next()) ++record.mismatches;
    };
    return std::make_unique<RtpConnection>(
        io_, settings_a_.rtp, RtpConnection::Identity{tcid, cp, n.tg_number, n.send_btu, n.primary},
        [&station](sna::Priority p, sna::ByteView nlp) { return station.send_nlp(p, nlp); }, e);
  }

  // Sends total bytes of messages from source over rtp, a few MiB ahead at a time.
  struct Stream {
    RtpConnection* rtp;
    MessageSource source;
    std::uint64_t total;
    std::uint64_t sent = 0;
    void feed() {
      while (sent < total && rtp->outstanding() < 4u * 1024 * 1024) {
        const sna::Bytes m = source.next();
        ASSERT_TRUE(rtp->send(m));
        sent += m.size();
      }
    }
  };

  std::unique_ptr<test::UdpImpairmentRelay> relay_;
  std::unique_ptr<RtpConnection> rtp_a_;
  std::unique_ptr<RtpConnection> rtp_b_;
  EndRecord end_a_;
  EndRecord end_b_;
  std::function<void(sna::ByteView)> tap_a_;
};

TEST_F(RtpPair, AStreamThroughALineThatLosesDuplicatesReordersAndDelaysArrivesByteExact) {
  test::Impairments spoil;
  spoil.drop = 0.03;
  spoil.duplicate = 0.02;
  spoil.reorder = 0.03;
  spoil.delay = 0.02;
  spoil.max_delay_ms = 15;
  // A loaded machine may starve the test's loop for a while: only the line is to fail here.
  for (LinkSettings* s : {&settings_a_, &settings_b_}) {
    s->rtp.retry_limit = 20;
    s->ldlc.retry_count = 10;
  }
  open_link(true, spoil);
  constexpr std::uint64_t kForth = 64ull * 1024 * 1024;
  constexpr std::uint64_t kBack = 8ull * 1024 * 1024;
  end_b_.expected = std::make_unique<MessageSource>(7);
  end_a_.expected = std::make_unique<MessageSource>(8);
  Stream forth{rtp_a_.get(), MessageSource(7), kForth};
  Stream back{rtp_b_.get(), MessageSource(8), kBack};
  ASSERT_TRUE(run_until(
      io_,
      [&] {
        forth.feed();
        back.feed();
        return (end_b_.bytes >= forth.sent && forth.sent >= kForth &&
                end_a_.bytes >= back.sent && back.sent >= kBack) ||
               !end_a_.failure.empty() || !end_b_.failure.empty();
      },
      std::chrono::seconds(240)));
  EXPECT_EQ(end_a_.failure, "");
  EXPECT_EQ(end_b_.failure, "");
  EXPECT_EQ(record_a_.downs + record_b_.downs, 0);
  EXPECT_EQ(end_b_.bytes, forth.sent);
  EXPECT_EQ(end_a_.bytes, back.sent);
  EXPECT_EQ(end_b_.mismatches, 0u);
  EXPECT_EQ(end_a_.mismatches, 0u);
  // The line did spoil, and RTP mended it.
  const auto counts = relay_->counts();
  EXPECT_GT(counts.dropped, 0u);
  EXPECT_GT(counts.duplicated, 0u);
  EXPECT_GT(counts.reordered, 0u);
  EXPECT_GT(counts.delayed, 0u);
  EXPECT_GT(rtp_a_->counters().packets_resent, 0u);
  EXPECT_GT(rtp_b_->counters().duplicates, 0u);
  EXPECT_EQ(rtp_a_->counters().oversized + rtp_b_->counters().oversized, 0u);
  // Only what was missing went again: far fewer resends than packets.
  EXPECT_LT(rtp_a_->counters().packets_resent, rtp_a_->counters().packets_sent / 4);

  // Close: each end's LMI once its data is through.
  rtp_a_->close();
  ASSERT_TRUE(run_until(io_, [&] { return end_a_.closed && end_b_.closed; }));
  EXPECT_FALSE(rtp_a_->send(sna::Bytes{1}));
}

// Messages one at a time over a line that loses 3 %: a lost last packet of a message (or the
// status that answers it) is asked for again after the round trips measured, not after the
// retransmit setting, which here is long enough that a few such waits would pass the bound.
TEST_F(RtpPair, TheRetransmitTimerFollowsTheRoundTripsSoALossIsMendedSoon) {
  test::Impairments lossy;
  lossy.drop = 0.03;
  for (LinkSettings* s : {&settings_a_, &settings_b_}) {
    s->rtp.retransmit_timer = 5s;
    s->rtp.retry_limit = 20;
    s->ldlc.retry_count = 10;
  }
  open_link(true, lossy);
  constexpr std::uint64_t kMessages = 300;
  std::uint64_t sent = 0;
  ASSERT_TRUE(run_until(
      io_,
      [&] {
        if (end_b_.messages == sent && sent < kMessages) {
          EXPECT_TRUE(rtp_a_->send(sna::Bytes(3000, static_cast<std::uint8_t>(sent++))));
        }
        return end_b_.messages == kMessages || !end_a_.failure.empty();
      },
      30s))
      << end_b_.messages << " messages, retransmit interval "
      << rtp_a_->retransmit_interval().count() << " ms";
  EXPECT_GT(relay_->counts().dropped, 0u);
  EXPECT_GT(rtp_a_->counters().packets_resent, 0u);
  EXPECT_LT(rtp_a_->retransmit_interval(), 5s);
  EXPECT_EQ(end_a_.failure, "");
}

TEST_F(RtpPair, APartnerThatFallsSilentIsFoundByTheAliveTimerAndByLiveness) {
  open_link(true);
  ASSERT_TRUE(rtp_a_->send(sna::Bytes(5000, 0x5A)));
  ASSERT_TRUE(run_until(io_, [&] { return end_b_.bytes == 5000; }));
  relay_->set_silent(true);
  ASSERT_TRUE(run_until(io_, [&] {
    return !end_a_.failure.empty() && !end_b_.failure.empty() && record_a_.downs == 1 &&
           record_b_.downs == 1;
  }));
  EXPECT_EQ(end_a_.failure, "the partner is silent (alive timer)");
  EXPECT_EQ(end_a_.sense, sna::choice::kRtpFailureSense);
  EXPECT_GT(rtp_a_->counters().idle_probes, 0u);
  EXPECT_NE(record_a_.last_down.find("no answer to TEST"), std::string::npos);
  EXPECT_FALSE(rtp_a_->send(sna::Bytes{1}));
}

TEST_F(RtpPair, DataNeverAcknowledgedFailsTheConnection) {
  settings_a_.ldlc.liveness_timer = 60s;  // only RTP is to notice
  open_link(true);
  relay_->set_silent(true);
  ASSERT_TRUE(rtp_a_->send(sna::Bytes(20000, 1)));
  ASSERT_TRUE(run_until(io_, [&] { return !end_a_.failure.empty(); }));
  EXPECT_TRUE(end_a_.failure == "the partner does not acknowledge" ||
              end_a_.failure == "the partner is silent (alive timer)")
      << end_a_.failure;
  EXPECT_GT(rtp_a_->counters().packets_resent, 0u);
}

TEST_F(RtpPair, RateRequestsAreAnsweredAndAFaultFailsThePartner) {
  open_link(false);
  // A rate request from A to B, as a real peer sends them.
  sna::ArbSegment request;
  request.type = sna::ArbType::kRateRequest;
  request.request_correlator = 5;
  request.fields = {250, 40000};
  sna::Thdr t;
  t.tcid = kTcidB;
  t.start_of_message = t.end_of_message = false;
  t.segments = {sna::to_segment(request)};
  sna::Nhdr n;
  n.route = {sna::choice::kAnrLabelToResponder};
  std::vector<sna::ArbSegment> replies;
  tap_a_ = [&](sna::ByteView bytes) {
    const auto nlp = sna::decode_nlp(bytes);
    ASSERT_TRUE(nlp.ok());
    if (const auto* s = sna::find_segment(nlp->thdr, sna::rtp::kArbSegment)) {
      replies.push_back(*sna::parse_arb(*s));
    }
  };
  const bool a_initiates = a_->negotiated()->primary;
  n.route = {a_initiates ? sna::choice::kAnrLabelToResponder : sna::choice::kAnrLabelToInitiator};
  ASSERT_TRUE(a_->send_nlp(sna::Priority::kNetwork, sna::encode_nlp(n, t, {})));
  ASSERT_TRUE(run_until(io_, [&] { return !replies.empty(); }));
  EXPECT_EQ(replies[0].type, sna::ArbType::kRateReply);
  EXPECT_EQ(replies[0].action, static_cast<std::uint8_t>(sna::ArbAction::kNormal));
  EXPECT_EQ(replies[0].reply_correlator, 5);
  EXPECT_EQ(rtp_b_->counters().rate_replies_sent, 1u);

  rtp_a_->fail(0x08640000);
  ASSERT_TRUE(run_until(io_, [&] { return !end_b_.failure.empty(); }));
  EXPECT_EQ(end_b_.failure, "the partner failed the connection");
  EXPECT_EQ(end_b_.sense, 0x08640000u);
  EXPECT_EQ(end_a_.failure, "");  // its own fail() is not reported back to it
}

}  // namespace
}  // namespace tavrin::hpr::testing
