/*
 * Runs a node's UDP ports as non-blocking sockets, one for each offset, and sorts what arrives by
 * the partner that sent it. open() binds the sockets and starts a receive on each; a finished
 * receive passes through deliver(), which looks up the partner, and then starts the next, so a
 * port has one read under way at a time. send() goes straight from the caller to the socket, with
 * no queue between. The shared alive_ flag ties a pending receive to the opening it began in,
 * which is what lets a receiver close the ports from inside its call.
 */
#include "udp_ports.h"

#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/socket.h>

#include "sna/ip_ports.h"

namespace tavrin::hpr {
namespace {

using asio::ip::udp;

// Room for bursts between two reads of the loop; a larger burst is lost as on a line.
constexpr int kSocketBuffer = 4 * 1024 * 1024;

bool parse_v4(const std::string& text, asio::ip::address_v4& address) {
  std::error_code ec;
  address = asio::ip::make_address_v4(text, ec);
  return !ec;
}

}  // namespace

UdpPorts::UdpPorts(asio::io_context& io, Endpoint local) : io_(io), local_(std::move(local)) {}

UdpPorts::~UdpPorts() { close(); }

bool UdpPorts::open(std::string& error) {
  if (open_) return true;
  if (!parse_v4(local_.address, local_address_)) {
    error = "not an IPv4 address: " + local_.address;
    return false;
  }
  // The last port used is first_port plus kPortCount - 1. With five ports, 65531 is the highest
  // first port that passes, as 65531 + 4 is 65535.
  if (local_.first_port + sna::kPortCount - 1 > 65535) {
    error = "ports " + std::to_string(local_.first_port) + "-... run past 65535";
    return false;
  }
  for (unsigned offset = 0; offset < sna::kPortCount; ++offset) {
    auto port = std::make_unique<Port>();
    port->socket = std::make_unique<udp::socket>(io_);
    const udp::endpoint at(local_address_, static_cast<std::uint16_t>(local_.first_port + offset));
    std::error_code ec;
    port->socket->open(udp::v4(), ec);
    if (!ec) port->socket->bind(at, ec);
    if (!ec) port->socket->non_blocking(true, ec);
    if (ec) {
      error = "cannot bind " + local_.address + ":" + std::to_string(at.port()) + ": " +
              ec.message();
      // Ports bound in earlier rounds are released too, so ports_ holds either the full set or
      // nothing. A failure at offset 3 closes 0, 1 and 2 here, and the socket that failed goes
      // with the local port.
      for (auto& p : ports_) p.reset();
      return false;
    }
    const int fd = port->socket->native_handle();
    const int tos = sna::precedence_tos(offset);
    ::setsockopt(fd, IPPROTO_IP, IP_TOS, &tos, sizeof tos);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kSocketBuffer, sizeof kSocketBuffer);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSocketBuffer, sizeof kSocketBuffer);
    ports_[offset] = std::move(port);
  }
  open_ = true;
  *alive_ = true;
  for (unsigned offset = 0; offset < sna::kPortCount; ++offset) receive(offset);
  return true;
}

void UdpPorts::close() {
  if (!open_) return;
  open_ = false;
  *alive_ = false;
  // Receives from before keep the old flag, which stays false, while a later open() sets only this
  // new one true. With a single flag reused, a cancelled receive completing after a reopen would
  // take itself for a live one.
  alive_ = std::make_shared<bool>(false);
  // A receive under way completes as cancelled and sees alive false: it touches nothing.
  for (auto& port : ports_) port.reset();
}

bool UdpPorts::attach(const Endpoint& partner, Receiver receiver) {
  asio::ip::address_v4 address;
  if (!parse_v4(partner.address, address)) return false;
  partners_[{address.to_uint(), partner.first_port}] = std::move(receiver);
  return true;
}

void UdpPorts::set_trace(const Endpoint& partner, Trace trace) {
  asio::ip::address_v4 address;
  if (!parse_v4(partner.address, address)) return;
  // Traces have a map of their own, so detaching a partner leaves its trace in place. send()
  // consults it whether or not the partner is attached; deliver() does so only after it has found
  // the partner's receiver.
  const Key key{address.to_uint(), partner.first_port};
  if (trace) {
    partner_traces_[key] = std::move(trace);
  } else {
    partner_traces_.erase(key);
  }
}

const UdpPorts::Trace* UdpPorts::partner_trace(const Key& partner) const {
  if (partner_traces_.empty()) return nullptr;
  const auto found = partner_traces_.find(partner);
  return found != partner_traces_.end() ? &found->second : nullptr;
}

void UdpPorts::detach(const Endpoint& partner) {
  asio::ip::address_v4 address;
  if (parse_v4(partner.address, address)) partners_.erase({address.to_uint(), partner.first_port});
}

bool UdpPorts::send(const Endpoint& partner, unsigned offset, sna::ByteView datagram) {
  if (!open_ || offset >= sna::kPortCount) return false;
  asio::ip::address_v4 address;
  if (!parse_v4(partner.address, address)) return false;
  const udp::endpoint to(address, static_cast<std::uint16_t>(partner.first_port + offset));
  std::error_code ec;
  ports_[offset]->socket->send_to(asio::buffer(datagram.data(), datagram.size()), to, 0, ec);
  if (ec) {
    ++dropped_unsent_;
    return false;
  }
  // Traced once it has left: one that could not go was never on the line.
  const TracedDatagram traced{local_address_, address,
                              static_cast<std::uint16_t>(local_.first_port + offset), to.port(),
                              offset, datagram};
  if (trace_) trace_(traced);
  if (const Trace* trace = partner_trace({address.to_uint(), partner.first_port})) {
    (*trace)(traced);
  }
  return true;
}

void UdpPorts::receive(unsigned offset) {
  Port& port = *ports_[offset];
  auto alive = alive_;
  port.socket->async_receive_from(
      asio::buffer(port.buffer), port.from,
      [this, offset, alive](const std::error_code& ec, std::size_t size) {
        if (!*alive) return;
        if (!ec) deliver(offset, size);
        // A failed read (an ICMP error for an earlier send, a datagram too large) loses that
        // datagram only.
        if (*alive && ec != asio::error::operation_aborted) receive(offset);
      });
}

void UdpPorts::deliver(unsigned offset, std::size_t size) {
  Port& port = *ports_[offset];
  const sna::ByteView datagram(port.buffer.data(), size);
  const auto source = port.from.address();
  const TracedDatagram traced{source.is_v4() ? source.to_v4() : asio::ip::address_v4(),
                              local_address_, port.from.port(),
                              static_cast<std::uint16_t>(local_.first_port + offset), offset,
                              datagram};
  if (trace_ && source.is_v4()) trace_(traced);
  // Takes the offset back off the sender's port to get the partner's first port. On offset 2, a
  // datagram from port 12002 gives 12000 and finds the partner attached there; one from 12003
  // gives 12001 and counts as a stranger's unless a partner has that first port. A result of 0 or
  // less matches nobody.
  const int first = static_cast<int>(port.from.port()) - static_cast<int>(offset);
  const Key key{source.is_v4() ? source.to_v4().to_uint() : 0,
                static_cast<std::uint16_t>(first > 0 ? first : 0)};
  auto found = source.is_v4() && first > 0 ? partners_.find(key) : partners_.end();
  if (found == partners_.end()) {
    ++dropped_strangers_;
    return;
  }
  if (const Trace* trace = partner_trace(key)) (*trace)(traced);
  // The receiver may detach itself: it is called from a copy.
  Receiver receiver = found->second;
  receiver(offset, datagram);
}

}  // namespace tavrin::hpr
