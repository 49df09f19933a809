#include "link_listener.h"

#include <algorithm>
#include <map>

#include "links/link_connection.h"
#include "log/node_log.h"

namespace tavrin::node {
namespace {

// Where a connection comes from, for the bound per source: its IPv4 address (also when it comes
// as an IPv4-mapped IPv6 address), or the /64 of its IPv6 address, which one host may own whole.
std::string source_of(const asio::ip::tcp::socket& socket) {
  std::error_code ec;
  const auto endpoint = socket.remote_endpoint(ec);
  if (ec) return "unknown";
  const auto address = endpoint.address();
  if (address.is_v4()) return address.to_v4().to_string();
  const auto v6 = address.to_v6();
  if (v6.is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, v6).to_string();
  auto bytes = v6.to_bytes();
  std::fill(bytes.begin() + 8, bytes.end(), 0);
  return asio::ip::address_v6(bytes).to_string() + "/64";
}

// How far a waiting connection has come; the least far makes room first.
int rank(const LinkConnection& connection) {
  switch (connection.standing()) {
    case LinkConnection::Standing::kRefused: return 0;
    case LinkConnection::Standing::kUnnamed: return 1;
    case LinkConnection::Standing::kNamed: return 2;
  }
  return 2;
}

}  // namespace

LinkListener::LinkListener(std::unique_ptr<asio::ip::tcp::acceptor> acceptor, std::string address,
                           std::chrono::milliseconds notice_every, Admit admit)
    : acceptor_(std::move(acceptor)),
      pause_(acceptor_->get_executor()),
      address_(std::move(address)),
      admit_(std::move(admit)),
      notices_(acceptor_->get_executor(), address_, notice_every) {}

void LinkListener::start() { accept(); }

void LinkListener::stop() {
  stopped_ = true;
  pause_.cancel();
  std::error_code ignored;
  acceptor_->close(ignored);
  // Closing calls back forget(); work on a copy.
  auto unproven = std::move(unproven_);
  unproven_.clear();
  for (const auto& waiting : unproven) waiting.connection->close("node stopping");
  notices_.stop();
}

void LinkListener::forget(const std::shared_ptr<LinkConnection>& connection) {
  std::erase_if(unproven_, [&](const Waiting& w) { return w.connection == connection; });
}

void LinkListener::refused(const LinkConnection& connection, const std::string& line) {
  notices_.note(line, connection.named());
}

void LinkListener::accept() {
  acceptor_->async_accept([this](std::error_code ec, asio::ip::tcp::socket socket) {
    if (stopped_ || ec == asio::error::operation_aborted) return;
    if (ec) return pause_after(ec);
    paused_ = false;
    std::string source = source_of(socket);
    make_room(source);
    if (auto connection = admit_(std::move(socket), *this)) {
      if (!connection->is_ready() && !connection->is_closed()) {
        unproven_.push_back({connection, std::move(source)});
      }
    }
    accept();
  });
}

void LinkListener::make_room(const std::string& source) {
  std::map<std::string, std::size_t> per_source;
  for (const auto& waiting : unproven_) ++per_source[waiting.source];
  const bool source_full = per_source[source] >= kMaxUnprovenPerSource;
  if (!source_full && unproven_.size() < kMaxUnproven) return;
  // The crowd that gives way: this source, or for the port's bound the sources holding the most.
  std::size_t most = 0;
  for (const auto& [from, count] : per_source) most = std::max(most, count);
  const auto in_crowd = [&](const Waiting& w) {
    return source_full ? w.source == source : per_source[w.source] == most;
  };
  const Waiting* victim = nullptr;
  for (const auto& waiting : unproven_) {
    if (!in_crowd(waiting)) continue;
    // The first of the lowest rank is the oldest of it.
    if (victim == nullptr || rank(*waiting.connection) < rank(*victim->connection)) {
      victim = &waiting;
    }
  }
  if (victim == nullptr) return;
  // Displacing calls back forget(), which erases the entry: keep the connection.
  const auto connection = victim->connection;
  connection->displace("closed to make room for a newer connection");
  forget(connection);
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
