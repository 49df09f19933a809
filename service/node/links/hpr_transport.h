// The transport of the node's hpr-ip links (links/transport.h): for each such [[links]] entry that
// names this node, an LDLC link station on the node's five UDP ports, an RTP connection once the
// TG is active (the primary end opens it), and a session mapper that turns the node's link
// messages into LU 6.2 session traffic on FID5 and back. Links that share an address and first
// port share one set of ports.
//
// A link is up (link_up) once its RTP connection is open, and down (link_down) when its station
// fails (TEST unanswered, DISC or DM from the partner, the partner starting again), when RTP
// fails (the alive timer, data never acknowledged, a fault from the partner) or when the partner
// breaks the session rules; then the station is stopped and started again after the link's
// restart delay, for as long as the node runs and the link is not held down. Datagrams from an
// address and port no link names are dropped and counted by the ports, and noted in the log once
// an interval of the node's notice_every at most.
//
// HPR/IP has no proof of the partner: an hpr-ip link needs no secret and is usable once its
// ports are bound. What it carries is the callers' business, as with every transport. Driven
// from its io_context's thread only.
#pragma once

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/network_config.h"
#include "hpr/link_capture.h"
#include "hpr/link_station.h"
#include "hpr/rtp_connection.h"
#include "hpr/session_mapper.h"
#include "hpr/udp_ports.h"
#include "links/transport.h"
#include "wire/link_protocol.h"

namespace tavrin::node {

class HprTransport : public Transport {
 public:
  // Opens nothing; events is not called before start().
  HprTransport(asio::io_context& io, const config::NetworkConfig& network,
               const config::NodeConfig& node, LinkEvents& events);
  ~HprTransport() override;

  // An hpr-ip link has no secret: nothing to read.
  void load_secrets() override {}
  // Binds each link's ports (ports that cannot be bound are a startup problem, and their links
  // stay down) and starts every link's station.
  void start() override;
  // Deactivates every link (DISC) and closes the ports; no event follows.
  void stop() override;

  void send(const std::string& link, const wire::LinkMessage& message) override;
  void send_items(const std::string& link, wire::LinkItems&& message) override;
  // Ends the link (its RTP connection fails, the station sends DISC): link_down follows, and the
  // link starts again after its restart delay unless it is held down.
  void close(const std::string& link, const std::string& reason) override;

  bool hold_down(const std::string& link) override;
  bool release(const std::string& link) override;
  bool retry(const std::string& link) override;
  bool held(const std::string& link) const override;

  const std::string* link_to(const std::string& node) const override;
  bool usable(const std::string& link) const override;     // its ports are bound
  bool active(const std::string& link) const override;     // its RTP connection is open
  // The node whose name sorts first, as on a TCP link: both ends activate an hpr-ip link, so
  // this says only which end's conversations are which (wire::ConversationRef).
  bool connector(const std::string& link) const override;

  std::vector<LinkDescription> describe() const override;

  // A line trace of the link's datagrams through its ports (hpr/link_capture.h); a trace that
  // stops writing on its own (its size limit, a failed write) says so in the log.
  LineTraceAnswer start_line_trace(const std::string& link,
                                   const LineTraceRequest& request) override;
  LineTraceAnswer stop_line_trace(const std::string& link, const std::string& path) override;

  // Datagrams from an address and port no link names, over every port set of the node.
  std::uint64_t dropped_from_strangers() const;

 private:
  struct Link {
    const config::LinkConfig* config = nullptr;
    std::string name;
    std::string partner;
    hpr::LinkSettings settings;  // with this node's end as local
    hpr::UdpPorts* ports = nullptr;
    std::unique_ptr<hpr::LinkStation> station;
    std::unique_ptr<hpr::RtpConnection> rtp;
    std::unique_ptr<hpr::SessionMapper> mapper;
    std::unique_ptr<asio::steady_timer> restart;
    std::uint64_t generation = 0;  // counts each RTP connection, so that a late event is known
    bool up = false;               // link_up told, link_down not yet
    bool held = false;
    // The station's failed activations when the link last came up or was tried again: more now
    // means the partner does not answer.
    std::uint64_t failures_seen = 0;
    std::int64_t since = 0;
    std::uint64_t times_up = 0;
    std::uint64_t messages_sent = 0;
    std::uint64_t messages_received = 0;
    std::string last_error;
    // Goes before the ports it traces (links_ is destroyed before port_sets_).
    std::unique_ptr<hpr::LinkCapture> capture;
  };
  struct PortSet {
    std::unique_ptr<hpr::UdpPorts> ports;
    bool tried = false;
    std::uint64_t strangers_noted = 0;
  };

  Link* named(const std::string& name);
  const Link* named(const std::string& name) const;
  void make_station(Link& link);
  void start_link(Link& link);
  void on_active(Link& link, const hpr::Negotiated& negotiated);
  void on_connected(Link& link, std::uint64_t generation);
  // The link's line is gone (reason for the log): RTP and the mapper go (after the current
  // handler returns), link_down is told when link_up was, and unless the station failed on its
  // own (it starts again itself) it is stopped and started again after the restart delay.
  void end_link(Link& link, const std::string& reason, bool station_failed);
  void restart_later(Link& link);
  void watch_strangers();

  asio::io_context& io_;
  const config::NodeConfig& node_;
  LinkEvents& events_;
  bool started_ = false;
  bool stopped_ = false;
  std::map<std::string, PortSet> port_sets_;  // by "address:first_port"
  std::map<std::string, Link> links_;
  asio::steady_timer strangers_timer_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavrin::node
