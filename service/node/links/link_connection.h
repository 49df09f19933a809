// One TCP connection of a link: the handshake in which each node proves it holds the link's
// secret, then framed link messages both ways.
//
// The connection trusts nothing it reads: before the handshake is over it takes only the
// handshake's own small frames, within a time limit; a peer that names an unknown link, the wrong
// node, or fails its proof is refused, logged with its address, and given nothing. After the
// handshake a malformed or oversized frame ends this connection (never the node). The owner gets
// ready, each message, and closed exactly once.
#pragma once

#include <asio/ip/tcp.hpp>
#include <asio/ssl/stream.hpp>
#include <asio/steady_timer.hpp>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "links/link_tls.h"
#include "wire/frame_buffer.h"
#include "wire/link_protocol.h"

namespace tavrin::node {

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
  };

  LinkConnection(asio::ip::tcp::socket socket, std::string local_node, Handlers handlers);

  // tls: the client context when the link is encrypted, else null.
  void start_as_connector(const std::string& link, const std::string& partner_node,
                          const std::string& secret, asio::ssl::context* tls);
  // tls: the server context; a peer that opens with a TLS hello gets TLS.
  void start_as_acceptor(asio::ssl::context* tls);
  void send(const wire::LinkMessage& message);
  void send_items(wire::LinkItems&& message);
  void close(const std::string& reason);

  const std::string& link() const { return link_; }
  const std::string& partner_node() const { return partner_; }
  const std::string& remote_address() const { return remote_address_; }
  bool is_ready() const { return ready_; }
  bool encrypted() const { return tls_ != nullptr; }

 private:
  void begin_handshake();
  void read_more();
  void handle(wire::LinkMessage&& message);
  void handle_handshake(wire::LinkMessage&& message);
  void refuse(const std::string& reason);
  void write_next();

  asio::ip::tcp::socket socket_;
  std::unique_ptr<asio::ssl::stream<asio::ip::tcp::socket&>> tls_;
  TlsKeys tls_keys_;
  asio::steady_timer handshake_timer_;
  std::string local_node_;
  Handlers handlers_;
  bool connector_ = false;
  bool ready_ = false;
  bool closed_ = false;
  std::string link_;
  std::string partner_;
  std::string secret_;
  std::string remote_address_;
  wire::Challenge my_challenge_{};
  wire::Challenge their_challenge_{};
  wire::FrameBuffer input_;
  // Each write is one frame in one or more pieces.
  std::deque<std::vector<std::vector<std::uint8_t>>> writes_;
};

}  // namespace tavrin::node
