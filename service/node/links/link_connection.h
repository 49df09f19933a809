// One TCP connection of a link: the handshake in which each node proves it holds the link's
// secret, then framed link messages both ways.
//
// The connection trusts nothing it reads: before the handshake is over it takes only the
// handshake's own small frames, into a small buffer, within a short time limit; a peer that names
// an unknown link, the wrong node, or fails its proof is refused, logged with its address, and
// given nothing. A peer whose hello or challenge names another link protocol version is refused
// the same way, and the log line names both versions. A peer that has sent nothing at all within
// its first-byte time of being accepted is refused before the handshake's own time is up. After
// the handshake a malformed or oversized frame ends this connection (never the node). Once the
// owner asks for it (keep_alive), an idle connection sends keepalive frames and a connection that
// hears nothing for too long ends as dead. The owner gets ready, each message, and closed exactly
// once; after closed nothing is written or delivered. An accepting connection whose owner gives
// it a refused handler hands it the log line of its refusal instead of logging it itself. Its
// waits (handshake, first byte, refusal) are the node's timings.
#pragma once

#include <asio/ip/tcp.hpp>
#include <asio/ssl/stream.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "links/link_tls.h"
#include "wire/frame_buffer.h"
#include "wire/link_protocol.h"

namespace tavrin::node {

// How long a connection may take from its start to the end of the handshake, how long an accepted
// one may take to send its first byte, and how long a refusal may take to leave (the node's
// timings give them).
struct LinkConnectionWaits {
  std::chrono::milliseconds handshake{5000};
  std::chrono::milliseconds first_byte{2000};
  std::chrono::milliseconds refusal_linger{1000};
};

class LinkConnection : public std::enable_shared_from_this<LinkConnection> {
 public:
  struct Handlers {
    // Acceptor: the link's secret when `link` joins this node and `node` and is encrypted exactly
    // when this connection is; false to refuse.
    std::function<bool(const std::string& link, const std::string& node, bool encrypted,
                       std::string& secret)>
        find_link;
    std::function<void(const std::shared_ptr<LinkConnection>&)> ready;
    std::function<void(const std::shared_ptr<LinkConnection>&, wire::LinkMessage&&)> message;
    std::function<void(const std::shared_ptr<LinkConnection>&)> closed;
    // Acceptor, for TLS: the secret of an encrypted link of that name.
    std::function<bool(const std::string& link, std::string& secret)> find_encrypted_link;
    // Acceptor, optional: the log line of this connection's refusal, for the owner to log.
    std::function<void(const LinkConnection&, const std::string& line)> refused;
  };

  using Waits = LinkConnectionWaits;

  // How far an accepted connection has come in its handshake, for a listener that must choose
  // one to make room: being refused; not yet named a link of this node (nothing sent, part of a
  // hello, a TLS hello naming no such link); a link of this node named (in a hello, or as the
  // TLS identity).
  enum class Standing { kRefused, kUnnamed, kNamed };

  LinkConnection(asio::ip::tcp::socket socket, std::string local_node, Handlers handlers,
                 Waits waits = {});

  // tls: the client context when the link is encrypted, else null.
  void start_as_connector(const std::string& link, const std::string& partner_node,
                          const std::string& secret, asio::ssl::context* tls);
  // tls: the server context; a peer that opens with a TLS hello gets TLS.
  void start_as_acceptor(asio::ssl::context* tls);
  // After ready: sends a keepalive whenever nothing was sent for `interval`, and closes the
  // connection when nothing was read for `dead_after`.
  void keep_alive(std::chrono::milliseconds interval, std::chrono::milliseconds dead_after);
  void send(const wire::LinkMessage& message);
  void send_items(wire::LinkItems&& message);
  void close(const std::string& reason);
  // Acceptor: closes the connection at once, its refusal logged as any other (refused handler).
  void displace(const std::string& reason);

  // Acceptor: how far the peer has come, and whether it named a link of this node.
  Standing standing() const;
  bool named() const { return !link_.empty() || !tls_keys_.link.empty(); }
  const std::string& link() const { return link_; }
  const std::string& partner_node() const { return partner_; }
  const std::string& remote_address() const { return remote_address_; }
  bool is_ready() const { return ready_; }
  bool is_closed() const { return closed_; }
  // Why it was closed (what close was given); empty while open.
  const std::string& close_reason() const { return close_reason_; }
  bool encrypted() const { return tls_ != nullptr; }

 private:
  using Clock = std::chrono::steady_clock;

  void begin_handshake();
  void read_more();
  void handle(wire::LinkMessage&& message);
  void handle_handshake(wire::LinkMessage&& message);
  void become_ready();
  void refuse(const std::string& reason);
  void note_refusal(const std::string& reason);
  void queue(std::vector<std::vector<std::uint8_t>>&& frame);
  void write_next();
  void check_liveness();

  asio::ip::tcp::socket socket_;
  std::unique_ptr<asio::ssl::stream<asio::ip::tcp::socket&>> tls_;
  TlsKeys tls_keys_;
  // The handshake's time limit, then, once refused, how long the refusal may take to leave.
  asio::steady_timer deadline_;
  // Acceptor: the time limit of the first byte; after the handshake, keepalives and liveness.
  asio::steady_timer liveness_;
  std::string local_node_;
  Handlers handlers_;
  Waits waits_;
  bool connector_ = false;
  bool heard_ = false;  // acceptor: the peer has sent something
  bool ready_ = false;
  bool refusing_ = false;  // the refusal is queued; nothing more is read, sent or delivered
  bool closed_ = false;
  std::string close_reason_;
  bool their_proven_ = false;  // connector: the acceptor's proof was right
  bool writing_ = false;   // a write of the first writing_frames_ frames of writes_ is under way
  std::size_t writing_frames_ = 0;
  std::string refusal_;
  std::string link_;
  std::string partner_;
  std::string secret_;
  std::string remote_address_;
  wire::Challenge my_challenge_{};
  wire::Challenge their_challenge_{};
  // Small until the peer has proved itself; a full-size buffer once it is empty after that.
  std::unique_ptr<wire::FrameBuffer> input_;
  bool full_input_ = false;
  std::size_t buffered_ = 0;  // bytes in input_ not yet taken as frames
  std::chrono::milliseconds keepalive_interval_{0};
  std::chrono::milliseconds dead_after_{0};
  Clock::time_point last_read_{};
  Clock::time_point last_sent_{};
  // Frames waiting to be written, each in one or more pieces; a write takes several at once.
  std::deque<std::vector<std::vector<std::uint8_t>>> writes_;
};

}  // namespace tavrin::node
