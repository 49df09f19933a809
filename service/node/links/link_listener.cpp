/*
 * Keeps one asynchronous accept going: each completion admits the socket, closes it because
 * unproven_ is full, or pauses after an error, and then accepts again. stop() sets stopped_ first,
 * so that a completion arriving late starts nothing.
 */
#include "link_listener.h"

#include "links/link_connection.h"
#include "log/node_log.h"

namespace tavrin::node {

LinkListener::LinkListener(std::unique_ptr<asio::ip::tcp::acceptor> acceptor, std::string address,
                           Admit admit)
    : acceptor_(std::move(acceptor)),
      pause_(acceptor_->get_executor()),
      address_(std::move(address)),
      admit_(std::move(admit)) {}

void LinkListener::start() { accept(); }

void LinkListener::stop() {
  stopped_ = true;
  pause_.cancel();
  std::error_code ignored;
  acceptor_->close(ignored);
  // Closing calls back forget(); work on a copy.
  auto unproven = std::move(unproven_);
  // A moved-from set has no specified content, so it is emptied explicitly before the closes call
  // forget().
  unproven_.clear();
  for (const auto& connection : unproven) connection->close("node stopping");
}

void LinkListener::forget(const std::shared_ptr<LinkConnection>& connection) {
  unproven_.erase(connection);
}

void LinkListener::accept() {
  acceptor_->async_accept([this](std::error_code ec, asio::ip::tcp::socket socket) {
    if (stopped_ || ec == asio::error::operation_aborted) return;
    if (ec) return pause_after(ec);
    paused_ = false;
    if (unproven_.size() >= kMaxUnproven) {
      // The port's handshakes are all taken: this one is closed unread.
      std::error_code ignored;
      socket.close(ignored);
    } else if (auto connection = admit_(std::move(socket), *this)) {
      // The handshake may have ended inside admit_, when forget() found nothing to erase;
      // inserting the connection now would take a slot it no longer needs.
      if (!connection->is_ready() && !connection->is_closed()) unproven_.insert(connection);
    }
    accept();
  });
}

void LinkListener::pause_after(const std::error_code& ec) {
  if (!paused_) {
    log_warning("links on " + address_ + ": cannot accept (" + ec.message() +
                "); accepting again after a pause");
    paused_ = true;
  }
  pause_.expires_after(kAcceptPause);
  pause_.async_wait([this](const std::error_code& e) {
    if (!e && !stopped_) accept();
  });
}

}  // namespace tavrin::node
