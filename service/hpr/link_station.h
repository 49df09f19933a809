// One LDLC link station of an HPR/IP link: the end of a TG to one partner, over the UDP ports it
// is given. It activates the link, keeps it alive, carries NLPs while it is active and takes it
// down; it knows nothing of what the NLPs hold (RTP is rtp_connection.h's).
//
// Activation: both ends send an XID3 command (P=1) and answer the other's with an XID3 response
// (F=1), each carrying the node type (a T2.1 node, neither network node nor CP-CP sessions), the
// proposed TG number, the CP name, the HPR capabilities and the largest BTU it takes. An XID3 is
// refused, and counted, when it names another CP than the one configured for the partner, lacks
// the HPR capabilities or a largest BTU of at least kMinBtu, or proposes another nonzero TG
// number than this end's nonzero one. Once an end has the partner's XID3 and an answer to its
// own, the end that wins the role contest (the higher node ID, then the higher CP name) sends
// XID_DONE request and the other answers XID_DONE response: the link is active at both. An end
// whose partner's XID3 came only as the answer to its own (the partner's command went before
// this end's ports were open) answers it at once with an XID3 response (F=0), so that a primary
// whose first command was lost need not wait for its retry timer.
// TG number: the nonzero one either proposes, or kFirstDynamicTg when neither does. Each end
// sends NLPs of at most the smaller of the two largest BTUs.
//
// Reliability: XID, XID_DONE, TEST and DISC commands are sent again after the retry timer, up
// to the retry count; an activation that runs out of them starts again after the restart delay,
// for as long as the station is started. Liveness: when nothing has been heard for the liveness
// timer, a TEST command goes to the partner; when its retries run out too the link has failed.
// Deactivation: stop sends DISC (P=1), which the partner answers with DM (F=1); a DISC or DM
// from the partner ends an active link, and a command that reaches a stopped station is answered
// with DM. An XID3 command on an active link (the partner started again) ends the link and starts
// a new activation.
//
// The station owns its timers and attaches itself to the ports for its partner; the ports must
// outlive it. Events are called from the io_context's thread; a handler may stop the station
// but must not destroy it inside its call.
#pragma once

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <memory>
#include <string>

#include "hpr/hpr_settings.h"
#include "hpr/udp_ports.h"
#include "sna/bytes.h"
#include "sna/llc.h"
#include "sna/nlp.h"
#include "sna/xid3.h"

namespace tavrin::hpr {

inline constexpr std::uint8_t kFirstDynamicTg = 21;

struct StationIdentity {
  std::string cp_name;          // this node's network-qualified CP name, NETID.CPNAME
  std::uint32_t node_id = 0;    // XID3 node ID: 12-bit block number, 20-bit ID number
  std::string partner_cp_name;  // the one the partner must announce
};

// What activation settled.
struct Negotiated {
  std::string partner_cp_name;
  std::uint32_t partner_node_id = 0;
  bool partner_network_node = false;
  bool partner_cp_cp_sessions = false;
  std::uint8_t tg_number = 0;
  std::uint16_t send_btu = 0;  // the largest NLP this end sends
  bool primary = false;        // this end won the role contest (and opens the RTP connection)
};

class LinkStation {
 public:
  enum class State { kStopped, kActivating, kActive, kDeactivating };

  struct Events {
    std::function<void(const Negotiated&)> active;
    // An active link went down (reason for the log); not called for a stop.
    std::function<void(const std::string& reason)> down;
    // A UI frame's information field (an ANR NLP) on an active link; valid during the call.
    std::function<void(unsigned port_offset, sna::ByteView nlp)> nlp;
    // Something to note in the log (an XID3 refused, an activation given up): the station goes on.
    std::function<void(const std::string& what)> notice;
  };

  struct Counters {
    std::uint64_t refused_xids = 0;
    std::uint64_t failed_activations = 0;
    std::uint64_t bad_frames = 0;  // did not decode, or the wrong SAPs
    std::uint64_t tests_sent = 0;
  };

  LinkStation(asio::io_context& io, UdpPorts& ports, LinkSettings settings,
              StationIdentity identity, Events events);
  ~LinkStation();
  LinkStation(const LinkStation&) = delete;
  LinkStation& operator=(const LinkStation&) = delete;

  // Attaches to the ports and starts activating; again after a stop. False when the partner's
  // address is not an IPv4 address.
  bool start();
  // Deactivates (DISC) an active link, gives up an activation under way; the station stays
  // stopped until start.
  void stop();

  State state() const { return state_; }
  bool active() const { return state_ == State::kActive; }
  const std::optional<Negotiated>& negotiated() const { return negotiated_; }
  const Counters& counters() const { return counters_; }

  // Sends an NLP on the port of its priority; false when the link is not active or the NLP is
  // longer than the negotiated send BTU, or the datagram could not go.
  bool send_nlp(sna::Priority priority, sna::ByteView nlp);

 private:
  // A command this end waits for the answer of, sent again on the retry timer.
  enum class Pending { kNone, kXid, kXidDone, kTest, kDisc };

  void receive(unsigned offset, sna::ByteView datagram);
  void on_xid(const sna::LlcFrame& frame);
  void on_xid_done(std::uint8_t function_header);
  void on_test(const sna::LlcFrame& frame);
  void on_disc_or_dm(const sna::LlcFrame& frame);
  // Why the partner's XID3 cannot be taken; nullopt when it can (and it is then kept).
  std::optional<std::string> take_partner_xid(const sna::Xid3& xid);
  void check_negotiation();

  void begin_activation();
  void become_active();
  void link_failed(const std::string& reason);
  void reset_to(State state);

  // The largest BTU this end takes: its setting, within kMinBtu..kMaxBtu.
  std::uint16_t own_btu() const;
  sna::Xid3 own_xid() const;
  void send_frame(unsigned offset, sna::LlcKind kind, bool response, bool poll_final,
                  sna::ByteView information = {});
  void send_xid_done(std::uint8_t function_header);
  void send_pending();
  void arm_retry();
  void on_retry();
  void heard();
  void arm_liveness();

  asio::io_context& io_;
  UdpPorts& ports_;
  LinkSettings settings_;
  StationIdentity identity_;
  Events events_;
  State state_ = State::kStopped;
  bool attached_ = false;

  // Activation.
  std::optional<sna::Xid3> partner_xid_;
  bool answered_ = false;  // the partner answered this end's XID3 (or said XID_DONE)
  bool answered_partner_ = false;  // this end answered an XID3 command of the partner
  std::optional<Negotiated> negotiated_;

  Pending pending_ = Pending::kNone;
  unsigned retries_left_ = 0;
  std::uint32_t test_number_ = 0;
  // False once this object is gone: a timer's handler already queued when it was destroyed still
  // runs, and must not touch it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  asio::steady_timer retry_timer_;
  asio::steady_timer liveness_timer_;
  asio::steady_timer restart_timer_;
  bool heard_since_check_ = false;
  Counters counters_;
};

}  // namespace tavrin::hpr
