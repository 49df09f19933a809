// The five UDP sockets of an HPR/IP node on one local address: port offset 0 for LDLC
// signalling, 1-4 for NLPs by transmission priority (sna/ip_ports.h), each socket marked with the
// IP precedence of its port. A datagram goes from a port to the partner's port of the same
// offset.
//
// Each partner is attached by its endpoint (address and first port); a datagram is handed to the
// receiver of the partner whose port of that offset sent it. One from an address or port no
// attached partner has is dropped and counted, as are datagrams that could not be sent at once
// (a full socket buffer: the datagram is lost, as on a line, and RTP sends it again). The ports
// know no frames: what a datagram holds is the link station's business.
//
// Driven from its io_context's thread only. A receiver may attach or detach partners, and close
// the ports, from inside its call.
#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "hpr/hpr_settings.h"
#include "sna/bytes.h"

namespace tavrin::hpr {

// What a trace sees of each datagram sent or received: valid during the trace's call.
struct TracedDatagram {
  asio::ip::address_v4 source;
  asio::ip::address_v4 destination;
  std::uint16_t source_port = 0;
  std::uint16_t destination_port = 0;
  unsigned port_offset = 0;
  sna::ByteView payload;
};

class UdpPorts {
 public:
  using Receiver = std::function<void(unsigned port_offset, sna::ByteView datagram)>;
  using Trace = std::function<void(const TracedDatagram&)>;

  UdpPorts(asio::io_context& io, Endpoint local);
  ~UdpPorts();

  // Binds the five ports. False, with why, when the address is not an IPv4 address or a port
  // cannot be bound; nothing stays bound then.
  bool open(std::string& error);
  void close();
  bool is_open() const { return open_; }

  // Datagrams from partner go to receiver from now on (replacing one attached before). False
  // when the partner's address is not an IPv4 address.
  bool attach(const Endpoint& partner, Receiver receiver);
  void detach(const Endpoint& partner);

  // Sends from the port of the offset to the partner's; false when it could not go at once.
  bool send(const Endpoint& partner, unsigned port_offset, sna::ByteView datagram);

  // Each datagram sent or received (received ones also when dropped as strangers').
  void set_trace(Trace trace) { trace_ = std::move(trace); }
  // Each datagram sent to or received from one attached partner (a link's line trace); an empty
  // trace ends it. Neither kind of trace may set a trace inside its call.
  void set_trace(const Endpoint& partner, Trace trace);

  std::uint64_t dropped_from_strangers() const { return dropped_strangers_; }
  std::uint64_t dropped_unsent() const { return dropped_unsent_; }
  const Endpoint& local() const { return local_; }

 private:
  struct Port {
    std::unique_ptr<asio::ip::udp::socket> socket;
    asio::ip::udp::endpoint from;
    std::array<std::uint8_t, 65536> buffer{};
  };
  // A partner by its address (host order) and first port.
  using Key = std::pair<std::uint32_t, std::uint16_t>;

  void receive(unsigned offset);
  // The partner's trace; nullptr when it has none.
  const Trace* partner_trace(const Key& partner) const;
  void deliver(unsigned offset, std::size_t size);

  asio::io_context& io_;
  Endpoint local_;
  asio::ip::address_v4 local_address_;
  bool open_ = false;
  std::array<std::unique_ptr<Port>, sna::kPortCount> ports_;
  std::map<Key, Receiver> partners_;
  Trace trace_;
  std::map<Key, Trace> partner_traces_;
  std::uint64_t dropped_strangers_ = 0;
  std::uint64_t dropped_unsent_ = 0;
  // Set on close, so that a receive completing after it knows the ports are gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavrin::hpr
