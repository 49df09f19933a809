#include "link_connection.h"

#include <sys/socket.h>

#include <asio/read.hpp>
#include <asio/ssl.hpp>
#include <asio/write.hpp>

#include "config/timings.h"
#include "links/link_auth.h"
#include "wire/link_proof.h"
#include "log/node_log.h"
#include "wire/local_protocol.h"

namespace tavrin::node {
namespace {

constexpr std::size_t kMaxHandshakeFrame = 4096;
// Before the proof a connection reads into a buffer of this size (a handshake frame and its
// header fit); after it, into a full-size one.
constexpr std::size_t kHandshakeChunk = kMaxHandshakeFrame + wire::kFrameHeaderSize;
// After it, a read is offered at least this much even into an empty buffer: a peer that streams
// writes up to 64 KiB at a time, which one read then takes whole (a connection holds it while
// idle; a node has few links).
constexpr std::size_t kFullChunk = 256 * 1024;
constexpr std::size_t kLinkIdleRoom = 64 * 1024;
// A write gathers queued frames until it holds at least this many bytes.
constexpr std::size_t kMostBytesPerWrite = 256 * 1024;
// The liveness check never runs more often than this.
constexpr auto kMinLivenessTick = std::chrono::milliseconds(100);

// Why a peer of another protocol version is refused: both versions, by number.
std::string version_text(std::uint32_t theirs) {
  return "link protocol version " + std::to_string(theirs) + ", this node version " +
         std::to_string(wire::kLinkProtocolVersion);
}

}  // namespace

LinkConnection::LinkConnection(asio::ip::tcp::socket socket, std::string local_node,
                               Handlers handlers, Waits waits)
    : socket_(std::move(socket)),
      deadline_(socket_.get_executor()),
      liveness_(socket_.get_executor()),
      local_node_(std::move(local_node)),
      handlers_(std::move(handlers)),
      waits_(waits),
      input_(std::make_unique<wire::FrameBuffer>(kHandshakeChunk)) {
  std::error_code ec;
  const auto endpoint = socket_.remote_endpoint(ec);
  remote_address_ = ec ? "unknown" : endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
  socket_.set_option(asio::ip::tcp::no_delay(true), ec);
  socket_.set_option(asio::socket_base::keep_alive(true), ec);
}

void LinkConnection::start_as_connector(const std::string& link, const std::string& partner_node,
                                        const std::string& secret, asio::ssl::context* tls) {
  connector_ = true;
  link_ = link;
  partner_ = partner_node;
  secret_ = secret;
  my_challenge_ = wire::random_challenge();
  auto self = shared_from_this();
  deadline_.expires_after(waits_.handshake);
  deadline_.async_wait([self](const std::error_code& ec) {
    if (!ec && !self->ready_) self->refuse("handshake timed out");
  });
  if (tls == nullptr) return begin_handshake();
  tls_ = std::make_unique<asio::ssl::stream<asio::ip::tcp::socket&>>(socket_, *tls);
  tls_keys_.link = link_;
  tls_keys_.secret = secret_;
  if (!set_tls_keys(tls_->native_handle(), &tls_keys_)) return close("TLS is not available here");
  tls_->async_handshake(asio::ssl::stream_base::client, [self](const std::error_code& ec) {
    if (self->closed_) return;
    if (ec) return self->close("TLS handshake failed: " + ec.message());
    self->begin_handshake();
  });
}

void LinkConnection::start_as_acceptor(asio::ssl::context* tls) {
  connector_ = false;
  my_challenge_ = wire::random_challenge();
  auto self = shared_from_this();
  deadline_.expires_after(waits_.handshake);
  deadline_.async_wait([self](const std::error_code& ec) {
    if (!ec && !self->ready_) self->refuse("handshake timed out");
  });
  liveness_.expires_after(waits_.first_byte);
  liveness_.async_wait([self](const std::error_code& ec) {
    if (!ec && !self->heard_) {
      self->refuse("sent nothing in " + config::duration_text(self->waits_.first_byte));
    }
  });
  // A TLS hello starts with the byte 0x16; a link hello starts with its small length.
  socket_.async_wait(asio::socket_base::wait_read, [self, tls](const std::error_code& ec) {
    if (self->closed_ || self->refusing_) return;
    if (ec) return self->close("connection lost in handshake");
    self->heard_ = true;
    self->liveness_.cancel();
    std::uint8_t first = 0;
    const ssize_t n = ::recv(self->socket_.native_handle(), &first, 1, MSG_PEEK);
    if (n != 1) return self->close("connection lost in handshake");
    if (first != 0x16) return self->read_more();
    if (tls == nullptr) return self->refuse("TLS is not available here");
    self->tls_ = std::make_unique<asio::ssl::stream<asio::ip::tcp::socket&>>(self->socket_, *tls);
    self->tls_keys_.find = self->handlers_.find_encrypted_link;
    if (!set_tls_keys(self->tls_->native_handle(), &self->tls_keys_)) {
      return self->close("TLS is not available here");
    }
    self->tls_->async_handshake(asio::ssl::stream_base::server, [self](const std::error_code& e) {
      if (self->closed_) return;
      if (e) {
        self->note_refusal("TLS handshake failed");
        return self->close("TLS handshake failed");
      }
      self->read_more();
    });
  });
}

void LinkConnection::begin_handshake() {
  send(wire::LinkHello{wire::kLinkProtocolVersion, link_, local_node_, my_challenge_});
  read_more();
}

void LinkConnection::read_more() {
  while (!closed_ && !refusing_) {
    std::span<const std::uint8_t> payload;
    const std::size_t limit = ready_ ? wire::kMaxLinkPayload : kMaxHandshakeFrame;
    const auto next = input_->next(limit, payload);
    if (next == wire::FrameBuffer::Next::kBadLength) return refuse("oversized frame");
    if (next == wire::FrameBuffer::Next::kNeedMore) break;
    buffered_ -= wire::kFrameHeaderSize + payload.size();
    auto message = wire::decode_link_message(payload);
    if (!message) return refuse("malformed frame");
    handle(std::move(*message));
  }
  if (closed_ || refusing_) return;
  // Nothing of the small buffer is left to carry over: from here on, full-size reads.
  if (ready_ && !full_input_ && buffered_ == 0) {
    input_ = std::make_unique<wire::FrameBuffer>(kFullChunk, kLinkIdleRoom);
    full_input_ = true;
  }
  auto self = shared_from_this();
  auto on_read = [self](std::error_code ec, std::size_t n) {
    if (self->closed_) return;
    if (ec) return self->close(self->ready_ ? "connection lost" : "connection lost in handshake");
    self->input_->wrote(n);
    self->buffered_ += n;
    self->last_read_ = Clock::now();
    self->read_more();
  };
  const auto room = input_->room();
  const auto buffer = asio::buffer(room.data(), room.size());
  if (tls_) {
    tls_->async_read_some(buffer, std::move(on_read));
  } else {
    socket_.async_read_some(buffer, std::move(on_read));
  }
}

void LinkConnection::handle(wire::LinkMessage&& message) {
  if (!ready_) return handle_handshake(std::move(message));
  if (std::holds_alternative<wire::LinkRefused>(message)) {
    return close("refused by the peer: " + std::get<wire::LinkRefused>(message).reason);
  }
  if (std::holds_alternative<wire::LinkKeepalive>(message)) return;
  handlers_.message(shared_from_this(), std::move(message));
}

void LinkConnection::handle_handshake(wire::LinkMessage&& message) {
  if (!connector_) {
    if (auto* hello = std::get_if<wire::LinkHello>(&message); hello != nullptr && link_.empty()) {
      if (hello->version != wire::kLinkProtocolVersion) {
        return refuse("node " + hello->node + " of link " + hello->link + " speaks " +
                      version_text(hello->version));
      }
      std::string secret;
      if (!handlers_.find_link(hello->link, hello->node, tls_ != nullptr, secret) ||
          hello->link.empty()) {
        return refuse("unknown link " + hello->link + " or node " + hello->node);
      }
      link_ = hello->link;
      partner_ = hello->node;
      secret_ = secret;
      their_challenge_ = hello->challenge;
      const auto proof = wire::make_proof(secret_, wire::ProofRole::kAcceptor, link_, partner_, local_node_,
                                    their_challenge_, my_challenge_);
      return send(wire::LinkChallenge{wire::kLinkProtocolVersion, local_node_, my_challenge_, proof});
    }
    if (auto* proof = std::get_if<wire::LinkProof>(&message); proof != nullptr && !link_.empty()) {
      const auto expected = wire::make_proof(secret_, wire::ProofRole::kConnector, link_, partner_, local_node_,
                                       their_challenge_, my_challenge_);
      if (!wire::proofs_equal(expected, proof->proof)) return refuse("wrong proof for link " + link_);
      send(wire::LinkReady{});
      return become_ready();
    }
    return refuse("unexpected handshake message");
  }

  if (auto* challenge = std::get_if<wire::LinkChallenge>(&message);
      challenge != nullptr && !their_proven_) {
    if (challenge->version != wire::kLinkProtocolVersion) {
      return refuse("node " + challenge->node + " speaks " + version_text(challenge->version));
    }
    if (challenge->node != partner_) return refuse("the peer is " + challenge->node + ", not " + partner_);
    their_challenge_ = challenge->challenge;
    const auto expected = wire::make_proof(secret_, wire::ProofRole::kAcceptor, link_, local_node_, partner_,
                                     my_challenge_, their_challenge_);
    if (!wire::proofs_equal(expected, challenge->proof)) return refuse("wrong proof for link " + link_);
    their_proven_ = true;
    const auto proof = wire::make_proof(secret_, wire::ProofRole::kConnector, link_, local_node_, partner_,
                                  my_challenge_, their_challenge_);
    return send(wire::LinkProof{proof});
  }
  // Ready counts only from a peer that has proved itself.
  if (std::holds_alternative<wire::LinkReady>(message) && their_proven_) return become_ready();
  if (auto* refused = std::get_if<wire::LinkRefused>(&message)) {
    return close("refused by the peer: " + refused->reason);
  }
  refuse("unexpected handshake message");
}

void LinkConnection::become_ready() {
  ready_ = true;
  last_read_ = Clock::now();
  deadline_.cancel();
  handlers_.ready(shared_from_this());
}

void LinkConnection::keep_alive(std::chrono::milliseconds interval,
                                std::chrono::milliseconds dead_after) {
  if (closed_ || !ready_ || interval.count() <= 0 || dead_after.count() <= 0) return;
  keepalive_interval_ = interval;
  dead_after_ = dead_after;
  last_read_ = Clock::now();
  check_liveness();
}

void LinkConnection::check_liveness() {
  if (closed_ || refusing_) return;
  const auto now = Clock::now();
  if (now - last_read_ >= dead_after_) {
    return close("no word from the peer for " + config::duration_text(dead_after_));
  }
  // A keepalive behind a write that is still under way would tell the peer nothing new.
  if (now - last_sent_ >= keepalive_interval_ && writes_.empty()) send(wire::LinkKeepalive{});
  auto wake = std::min(last_sent_ + keepalive_interval_, last_read_ + dead_after_);
  if (wake < now + kMinLivenessTick) wake = now + kMinLivenessTick;
  liveness_.expires_at(wake);
  auto self = shared_from_this();
  liveness_.async_wait([self](const std::error_code& ec) {
    if (!ec) self->check_liveness();
  });
}

LinkConnection::Standing LinkConnection::standing() const {
  if (refusing_ || closed_) return Standing::kRefused;
  return named() ? Standing::kNamed : Standing::kUnnamed;
}

void LinkConnection::note_refusal(const std::string& reason) {
  const std::string& link = link_.empty() ? tls_keys_.link : link_;
  const std::string line = "link " + (link.empty() ? std::string("?") : link) + ": refused " +
                           remote_address_ + ": " + reason;
  if (!connector_ && handlers_.refused) return handlers_.refused(*this, line);
  log_warning(line);
}

void LinkConnection::displace(const std::string& reason) {
  if (closed_) return;
  if (!refusing_) note_refusal(reason);
  close(reason);
}

void LinkConnection::refuse(const std::string& reason) {
  if (closed_ || refusing_) return;
  note_refusal(reason);
  // A refused peer is told only that it was refused, never why. The refusal goes out behind what
  // is already queued; the connection closes once it has left, or after a short while.
  std::vector<std::vector<std::uint8_t>> frame;
  frame.push_back(wire::encode_link_message(wire::LinkRefused{"refused"}));
  queue(std::move(frame));
  refusing_ = true;
  refusal_ = reason;
  liveness_.cancel();
  deadline_.expires_after(waits_.refusal_linger);
  auto self = shared_from_this();
  deadline_.async_wait([self](const std::error_code& ec) {
    if (!ec) self->close(self->refusal_);
  });
}

void LinkConnection::send(const wire::LinkMessage& message) {
  if (closed_ || refusing_) return;
  std::vector<std::vector<std::uint8_t>> frame;
  frame.push_back(wire::encode_link_message(message));
  queue(std::move(frame));
}

void LinkConnection::send_items(wire::LinkItems&& message) {
  if (closed_ || refusing_) return;
  queue(wire::encode_link_items(std::move(message)));
}

void LinkConnection::queue(std::vector<std::vector<std::uint8_t>>&& frame) {
  writes_.push_back(std::move(frame));
  last_sent_ = Clock::now();
  // A frame queued while a write is under way waits for it, and goes with every other frame
  // queued meanwhile in the next write.
  if (!writing_) write_next();
}

void LinkConnection::write_next() {
  auto self = shared_from_this();
  // Every frame queued so far goes out in one gathered write, up to kMostBytesPerWrite: the
  // records that queued behind a write cost one system call, and no frame is copied to be joined.
  std::vector<asio::const_buffer> buffers;
  std::size_t bytes = 0;
  writing_frames_ = 0;
  for (const auto& frame : writes_) {
    if (writing_frames_ > 0 && bytes >= kMostBytesPerWrite) break;
    for (const auto& piece : frame) {
      buffers.push_back(asio::buffer(piece));
      bytes += piece.size();
    }
    ++writing_frames_;
  }
  writing_ = true;
  // The frames being written stay in writes_ until this completes, even when the connection
  // closes meanwhile: the write still reads from them. Frames queued meanwhile go behind them
  // (a deque keeps its elements where they are).
  auto on_written = [self](std::error_code ec, std::size_t) {
    self->writing_ = false;
    if (self->closed_) {
      self->writes_.clear();
      return;
    }
    if (ec) return self->close("connection lost");
    self->writes_.erase(self->writes_.begin(),
                        self->writes_.begin() + static_cast<std::ptrdiff_t>(self->writing_frames_));
    if (!self->writes_.empty()) return self->write_next();
    if (self->refusing_) self->close(self->refusal_);
  };
  if (tls_) {
    asio::async_write(*tls_, buffers, std::move(on_written));
  } else {
    asio::async_write(socket_, buffers, std::move(on_written));
  }
}

void LinkConnection::close(const std::string& reason) {
  if (closed_) return;
  closed_ = true;
  close_reason_ = reason;
  if (ready_) log_warning("link " + link_ + " to " + partner_ + " down: " + reason);
  deadline_.cancel();
  liveness_.cancel();
  std::error_code ignored;
  socket_.shutdown(asio::socket_base::shutdown_both, ignored);
  socket_.close(ignored);
  if (!writing_) writes_.clear();
  if (handlers_.closed) handlers_.closed(shared_from_this());
}

}  // namespace tavrin::node
