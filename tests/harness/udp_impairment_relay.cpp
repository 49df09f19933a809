/*
 * Forwards UDP datagrams between two nodes through ten sockets, indexed by side and port offset.
 * Each socket keeps one receive pending; a finished receive passes its datagram to relay, which
 * draws its fate, and emit sends it from the opposite side's socket. Every socket is bound before
 * the first receive is queued and the thread starts. From then on sockets, buffers, random
 * generator and held datagrams belong to that thread and need no lock, while the counters and the
 * silent flag are atomic.
 */
#include "udp_impairment_relay.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <asio/steady_timer.hpp>
#include <optional>
#include <random>
#include <vector>

namespace tavrin::test {
namespace {

using asio::ip::udp;
constexpr int kPorts = 5;
constexpr int kSocketBuffer = 4 * 1024 * 1024;

udp::endpoint endpoint(const RelayEnd& end, int offset) {
  return {asio::ip::make_address_v4(end.address),
          static_cast<std::uint16_t>(end.first_port + offset)};
}

}  // namespace

struct UdpImpairmentRelay::State {
  asio::io_context io;
  // Keeps io.run() from returning when no handler is pending.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  RelayEnd node_a, side_a, node_b, side_b;
  Impairments impairments;
  std::mt19937 random;
  std::uniform_real_distribution<double> chance{0.0, 1.0};
  // sockets[0][k]: side A's port k; sockets[1][k]: side B's.
  std::array<std::array<std::unique_ptr<udp::socket>, kPorts>, 2> sockets;
  // One buffer per socket, since all ten receives are pending at once.
  std::array<std::array<std::vector<std::uint8_t>, kPorts>, 2> buffers;
  std::array<std::array<udp::endpoint, kPorts>, 2> from;
  // A datagram held back to go after the next one, per direction and port.
  std::array<std::array<std::optional<std::vector<std::uint8_t>>, kPorts>, 2> held;
  std::atomic<std::uint64_t> relayed{0}, dropped{0}, duplicated{0}, reordered{0}, delayed{0};
  std::atomic<bool>* silent = nullptr;

  void receive(int side, int offset) {
    auto& buffer = buffers[side][offset];
    sockets[side][offset]->async_receive_from(
        asio::buffer(buffer), from[side][offset],
        [this, side, offset](const std::error_code& ec, std::size_t size) {
          // A cancelled receive ends the chain; after another error the socket just listens again.
          if (ec == asio::error::operation_aborted) return;
          if (!ec) relay(side, offset, size);
          receive(side, offset);
        });
  }

  // A datagram that arrived on side's port goes out of the other side's port.
  void relay(int side, int offset, std::size_t size) {
    const RelayEnd& sender = side == 0 ? node_a : node_b;
    if (from[side][offset] != endpoint(sender, offset)) return;  // not the node it faces
    // Copied because the next receive overwrites the buffer, while a delayed or held datagram
    // outlives it.
    std::vector<std::uint8_t> datagram(buffers[side][offset].begin(),
                                       buffers[side][offset].begin() + static_cast<long>(size));
    // The flag counts on arrival only: a datagram already delayed still goes out during silence.
    if (*silent || chance(random) < impairments.drop) {
      ++dropped;
      return;
    }
    const int out = 1 - side;
    // A delayed datagram skips reordering and duplication and does not release a held one.
    // max_delay_ms must be at least 1, the lower bound of the draw.
    if (chance(random) < impairments.delay) {
      ++delayed;
      auto timer = std::make_shared<asio::steady_timer>(io);
      const int ms = std::uniform_int_distribution<int>(1, impairments.max_delay_ms)(random);
      timer->expires_after(std::chrono::milliseconds(ms));
      // The handler holds the timer's pointer, as destroying the timer would cancel the wait.
      timer->async_wait([this, timer, out, offset, datagram](const std::error_code& e) {
        if (!e) emit(out, offset, datagram);
      });
      return;
    }
    // One slot per direction and port. If 1 is held and 2 arrives, 2 goes first, then 1; with 2
    // duplicated the order is 2, 2, 1.
    auto& waiting = held[out][offset];
    if (!waiting && chance(random) < impairments.reorder) {
      ++reordered;
      waiting = std::move(datagram);
      return;
    }
    emit(out, offset, datagram);
    if (chance(random) < impairments.duplicate) {
      ++duplicated;
      emit(out, offset, datagram);
    }
    if (waiting) {
      emit(out, offset, *waiting);
      waiting.reset();
    }
  }

  // Sends from the port facing the receiver, so the node sees its partner's configured address. A
  // duplicated datagram adds two to relayed.
  void emit(int out, int offset, const std::vector<std::uint8_t>& datagram) {
    const RelayEnd& to = out == 0 ? node_a : node_b;
    std::error_code ignored;
    sockets[out][offset]->send_to(asio::buffer(datagram), endpoint(to, offset), 0, ignored);
    ++relayed;
  }
};

UdpImpairmentRelay::UdpImpairmentRelay(RelayEnd node_a, RelayEnd side_a, RelayEnd node_b,
                                       RelayEnd side_b, Impairments impairments)
    : state_(std::make_unique<State>()) {
  state_->node_a = std::move(node_a);
  state_->side_a = std::move(side_a);
  state_->node_b = std::move(node_b);
  state_->side_b = std::move(side_b);
  state_->impairments = impairments;
  state_->random.seed(impairments.seed);
  state_->silent = &silent_;
}

UdpImpairmentRelay::~UdpImpairmentRelay() { stop(); }

bool UdpImpairmentRelay::start(std::string& error) {
  for (int side = 0; side < 2; ++side) {
    const RelayEnd& at = side == 0 ? state_->side_a : state_->side_b;
    for (int offset = 0; offset < kPorts; ++offset) {
      auto socket = std::make_unique<udp::socket>(state_->io);
      std::error_code ec;
      socket->open(udp::v4(), ec);
      if (!ec) socket->bind(endpoint(at, offset), ec);
      if (ec) {
        error = "relay cannot bind " + at.address + ":" + std::to_string(at.first_port + offset) +
                ": " + ec.message();
        return false;
      }
      socket->set_option(asio::socket_base::receive_buffer_size(kSocketBuffer), ec);
      socket->set_option(asio::socket_base::send_buffer_size(kSocketBuffer), ec);
      state_->sockets[side][offset] = std::move(socket);
      // Larger than any UDP payload over IPv4 (65507 bytes), so none is cut short.
      state_->buffers[side][offset].resize(65536);
    }
  }
  for (int side = 0; side < 2; ++side) {
    for (int offset = 0; offset < kPorts; ++offset) state_->receive(side, offset);
  }
  state_->work.emplace(state_->io.get_executor());
  thread_ = std::thread([this] { state_->io.run(); });
  return true;
}

// Does nothing if the thread never started or was already joined, so the destructor may follow an
// explicit stop. Datagrams still delayed or held are not sent.
void UdpImpairmentRelay::stop() {
  if (!thread_.joinable()) return;
  state_->work.reset();
  state_->io.stop();
  thread_.join();
}

// Each counter is loaded separately, so while traffic flows the values may belong to slightly
// different moments.
UdpImpairmentRelay::Counts UdpImpairmentRelay::counts() const {
  return {state_->relayed, state_->dropped, state_->duplicated, state_->reordered,
          state_->delayed};
}

}  // namespace tavrin::test
