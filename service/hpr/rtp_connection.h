// One RTP connection over one HPR/IP TG: a reliable, ordered stream of messages between two
// adjacent nodes, carried in ANR-routed NLPs that the caller sends through its link station.
//
// Opening: the initiator (the primary end of the TG) sends Route Setup and, once the partner
// answers it with its own, the connection setup packet (segments X'0D' setup, X'10' its TCID,
// X'14' switching information with the return route, X'22' ARB setup); the responder answers
// with its TCID, its status and its ARB setup. From then on each end sends with the TCID the
// other gave. Both are sent again on the retransmit timer until answered.
//
// Data: a message is cut into NLPs of at most the TG's BTU, the first with SOMI and the last with
// EOMI, each with the byte sequence number of its first byte. At most send_window bytes are
// unacknowledged. A sender asks for status (SRI) at the end of a burst, when the window is full
// and every thirty-second of a window; each such packet carries a status segment whose report number
// the answer echoes. The receiver answers every SRI with its status: RSEQ (every byte below it
// received), and for bytes held above a gap the gap flag and the blocks (ABSPs). The sender then
// drops what was acknowledged and sends again only the packets that the echoed request followed
// and the status still lacks: lost or late, never one the partner has. The receiver hands on
// messages whole, in order, once: a duplicate, reordered or late packet changes nothing. When
// no status comes, the last unacknowledged packet goes again with SRI (the timer doubling); after
// retry_limit tries without progress the connection has failed. The retransmit timer follows the
// round trips measured from each request for status to its answer (smoothed, with four times
// their variation, as TCP does), at least 10 ms and at most the setting; tries at a
// wait below the setting do not count towards retry_limit, so a partner is given up no sooner
// than with the fixed timer.
//
// The alive timer: when nothing has come for alive_timer, an idle status packet with SRI asks the
// partner; after retry_limit of them unanswered the connection has failed. ARB: every rate
// request is answered with a rate reply, action normal. Close: once everything sent is
// acknowledged, a packet with LMI goes (and again on the timer until the partner's own LMI
// comes); the partner answers with its LMI once its own data is through. A failure sends a
// connection fault segment; one from the partner fails the connection here.
//
// The connection owns nothing outside itself: it sends through the function it is given and is
// handed each NLP by its caller. Events are called from the io_context's thread; a handler may
// call send, close or fail but must not destroy the connection inside its call.
#pragma once

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "hpr/hpr_settings.h"
#include "sna/bytes.h"
#include "sna/nlp.h"
#include "sna/rtp_segments.h"

namespace tavrin::hpr {

class RtpConnection {
 public:
  enum class State { kIdle, kRouteSetup, kSetup, kOpen, kClosing, kClosed, kFailed };

  using SendNlp = std::function<bool(sna::Priority priority, sna::ByteView nlp)>;
  struct Events {
    std::function<void()> connected;
    std::function<void(sna::Bytes&& message)> message;
    // The connection failed (not called for fail()): reason for the log, sense as sent or got.
    std::function<void(const std::string& reason, std::uint32_t sense)> failed;
    std::function<void()> closed;
  };
  struct Counters {
    std::uint64_t packets_sent = 0;
    std::uint64_t packets_resent = 0;
    std::uint64_t packets_received = 0;
    std::uint64_t duplicates = 0;      // data packets that brought no new byte
    std::uint64_t dropped = 0;         // did not decode, or another connection's
    std::uint64_t statuses_sent = 0;
    std::uint64_t rate_replies_sent = 0;
    std::uint64_t idle_probes = 0;
    std::uint64_t oversized = 0;  // packets longer than the BTU, not sent (a fault of this end)
  };

  struct Identity {
    sna::Tcid tcid{};       // this end's, which the partner sends with
    std::string cp_name;    // NETID.CPNAME, in the switching information
    std::uint8_t tg_number = 0;
    std::uint16_t max_nlp = 0;  // the TG's send BTU
    bool initiator = false;
  };

  RtpConnection(asio::io_context& io, RtpSettings settings, Identity identity, SendNlp send,
                Events events);
  ~RtpConnection();
  RtpConnection(const RtpConnection&) = delete;
  RtpConnection& operator=(const RtpConnection&) = delete;

  // The initiator starts Route Setup; the responder waits for it. Called once.
  void start();
  // An NLP from the link station (any ANR NLP of the TG).
  void receive(sna::ByteView nlp);
  // Queues a message (at least one byte); it goes once the connection is open and the window
  // lets it. False once the connection is closing, closed or failed.
  bool send(sna::ByteView message);
  // Ends the connection once everything queued is through; closed follows.
  void close();
  // Fails the connection now with sense data, telling the partner.
  void fail(std::uint32_t sense);

  State state() const { return state_; }
  bool open() const { return state_ == State::kOpen; }
  // Bytes queued and not yet acknowledged.
  std::uint64_t outstanding() const { return queued_bytes_ + in_flight_; }
  const Counters& counters() const { return counters_; }
  // What the retransmit timer waits for now, before any doubling.
  std::chrono::milliseconds retransmit_interval() const { return retransmit_interval_; }

 private:
  struct Packet {  // sent, not yet acknowledged
    sna::Bytes data;
    bool som = false;
    bool eom = false;
    std::uint64_t sent_index = 0;  // when it last went, in packets sent
  };
  struct Held {  // received above a gap
    sna::Bytes data;
    bool som = false;
    bool eom = false;
  };
  struct Chunk {  // queued, not yet sent
    sna::Bytes data;
    bool som = false;
    bool eom = false;
  };

  // Sending.
  sna::Thdr header(bool to_partner) const;
  bool transmit(sna::Priority priority, const sna::Thdr& thdr, sna::ByteView data = {});
  void send_route_setup();
  void send_setup();
  void send_setup_reply();
  void send_data(std::uint64_t bsn, Packet& packet, bool request_status);
  void send_status(std::uint16_t echo);
  void send_control(std::vector<sna::Segment> segments, bool request_status, bool idle = false,
                    bool last = false);
  // This end's receive state, with a fresh report number; the blocks above a gap only when
  // blocks (a status that answers), so that a packet asking for status keeps within its room.
  sna::Segment own_status(bool idle, std::uint16_t echo, bool blocks);
  sna::Segment arb_setup() const;
  // Keeps the request this packet's status segment makes, for its answer.
  void note_request();
  // A round trip measured: the retransmit timer follows.
  void measured(std::chrono::steady_clock::duration round_trip);
  std::chrono::milliseconds retransmit_wait() const;
  void pump();
  std::size_t data_room() const;

  // Receiving.
  void on_packet(const sna::Nlp& nlp);
  void on_status(const sna::StatusSegment& status);
  void on_data(const sna::Thdr& thdr, sna::ByteView data);
  void deliver(sna::ByteView data, bool som, bool eom);
  void on_arb(const sna::ArbSegment& arb);
  std::uint64_t widen(std::uint32_t bsn, std::uint64_t near) const;

  // State.
  void opened();
  void try_finish();
  void give_up(const std::string& reason);
  void arm_retransmit();
  void on_retransmit();
  void arm_alive();

  asio::io_context& io_;
  RtpSettings settings_;
  Identity identity_;
  SendNlp send_;
  Events events_;
  State state_ = State::kIdle;
  sna::Tcid partner_tcid_{};
  std::uint8_t partner_label_ = 0;

  // Sender.
  std::deque<Chunk> queue_;
  std::uint64_t queued_bytes_ = 0;
  std::map<std::uint64_t, Packet> unacked_;  // by first byte's BSN
  std::uint64_t in_flight_ = 0;
  std::uint64_t next_bsn_ = 0;
  std::uint64_t sent_packets_ = 0;
  std::uint64_t since_request_ = 0;  // bytes sent since the last SRI
  std::uint16_t report_number_ = 0;
  struct Request {  // a status asked for, by its report number
    std::uint64_t sent_index = 0;
    std::chrono::steady_clock::time_point at;
  };
  std::map<std::uint16_t, Request> requests_;
  unsigned retries_ = 0;   // tries without progress at the full timer, towards retry_limit
  unsigned backoffs_ = 0;  // tries without progress, each doubling the wait
  // The retransmit timer's interval, from the round trips measured between a request for
  // status and its answer; the setting until one is measured, never above it.
  std::chrono::milliseconds retransmit_interval_;
  bool measured_ = false;
  std::chrono::steady_clock::duration smoothed_rtt_{};
  std::chrono::steady_clock::duration rtt_variation_{};
  bool closing_ = false;
  bool lmi_sent_ = false;

  // Receiver.
  std::uint64_t rseq_ = 0;
  std::map<std::uint64_t, Held> held_;
  std::uint64_t held_bytes_ = 0;
  sna::Bytes message_;
  bool partner_done_ = false;
  std::uint64_t partner_end_ = 0;
  bool heard_ = false;
  unsigned probes_ = 0;

  // False once this object is gone: a timer's handler already queued when it was destroyed still
  // runs, and must not touch it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  asio::steady_timer retransmit_timer_;
  asio::steady_timer alive_timer_;
  bool retransmit_armed_ = false;
  Counters counters_;
};

}  // namespace tavrin::hpr
