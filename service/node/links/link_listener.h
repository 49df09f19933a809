// The accept loop of one link port: takes each new TCP connection and hands it to the owner's
// admit function, within bounds an unauthenticated stranger cannot push the node past.
//
// At most kMaxUnproven connections of a port may be in their handshake at once; a connection
// beyond that is closed as soon as it is taken. Each admitted connection counts until the owner
// calls forget() for it (it proved itself, or it closed). When accept fails (the process is out
// of file descriptors, for one) the listener waits a moment before it accepts again, rather than
// spinning on the failure. The listener owns its acceptor; it neither binds nor knows links.
#pragma once

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>

namespace tavrin::node {

class LinkConnection;

class LinkListener {
 public:
  static constexpr std::size_t kMaxUnproven = 32;
  static constexpr auto kAcceptPause = std::chrono::milliseconds(250);

  // Starts the connection (its handshake) and returns it; null when it was not started.
  using Admit = std::function<std::shared_ptr<LinkConnection>(asio::ip::tcp::socket, LinkListener&)>;

  LinkListener(std::unique_ptr<asio::ip::tcp::acceptor> acceptor, std::string address, Admit admit);

  void start();
  // Stops accepting and closes every connection still in its handshake.
  void stop();
  // The connection no longer counts against the port's bound.
  void forget(const std::shared_ptr<LinkConnection>& connection);

  const std::string& address() const { return address_; }
  std::size_t unproven() const { return unproven_.size(); }

 private:
  void accept();
  void pause_after(const std::error_code& ec);

  std::unique_ptr<asio::ip::tcp::acceptor> acceptor_;
  asio::steady_timer pause_;
  std::string address_;
  Admit admit_;
  bool stopped_ = false;
  bool paused_ = false;  // a pause is logged once, until an accept succeeds again
  std::set<std::shared_ptr<LinkConnection>> unproven_;
};

}  // namespace tavrin::node
