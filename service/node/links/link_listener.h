// The accept loop of one link port: takes each new TCP connection and hands it to the owner's
// admit function, within bounds an unauthenticated stranger cannot push the node past, and in a
// way strangers cannot keep the real partner out by.
//
// At most kMaxUnproven connections of a port may be in their handshake at once, and at most
// kMaxUnprovenPerSource from one source (an IPv4 address, or an IPv6 /64). A new connection is
// never turned away for want of room: when a bound is reached, one of the connections already
// waiting makes room for it, taken from that source (or, for the port's bound, from the sources
// holding the most) and chosen as the one that has come least far: one being refused first, then
// one that has not named a link of this node (sent nothing, or part of a hello), and only then one
// that named one, the oldest first within each. A partner's connection names its link at once,
// so strangers from other addresses never push it out, nor do strangers from its own address
// unless they name the link and its node too. Each admitted connection counts until the owner
// calls forget() for it (it proved itself, or it closed).
//
// When accept fails (the process is out of file descriptors, for one) the listener waits a
// moment before it accepts again, rather than spinning on the failure. The refusals of its
// connections are logged through refused(), which keeps them to a line a minute or so
// (links/refusal_notices.h). The listener owns its acceptor; it neither binds nor knows links.
#pragma once

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "links/refusal_notices.h"

namespace tavrin::node {

class LinkConnection;

class LinkListener {
 public:
  static constexpr std::size_t kMaxUnproven = 32;
  static constexpr std::size_t kMaxUnprovenPerSource = 8;
  static constexpr auto kAcceptPause = std::chrono::milliseconds(250);

  // Starts the connection (its handshake) and returns it; null when it was not started.
  using Admit = std::function<std::shared_ptr<LinkConnection>(asio::ip::tcp::socket, LinkListener&)>;

  // notice_every: how often each kind of refusal is logged, at most (refusal_notices.h).
  LinkListener(std::unique_ptr<asio::ip::tcp::acceptor> acceptor, std::string address,
               std::chrono::milliseconds notice_every, Admit admit);

  void start();
  // Stops accepting and closes every connection still in its handshake.
  void stop();
  // The connection no longer counts against the port's bounds.
  void forget(const std::shared_ptr<LinkConnection>& connection);
  // A connection of this port was refused in its handshake; line is what the log says of it.
  void refused(const LinkConnection& connection, const std::string& line);

  const std::string& address() const { return address_; }
  std::size_t unproven() const { return unproven_.size(); }

 private:
  struct Waiting {
    std::shared_ptr<LinkConnection> connection;
    std::string source;
  };

  void accept();
  void pause_after(const std::error_code& ec);
  // Closes one waiting connection when a new one from source would pass a bound.
  void make_room(const std::string& source);

  std::unique_ptr<asio::ip::tcp::acceptor> acceptor_;
  asio::steady_timer pause_;
  std::string address_;
  Admit admit_;
  RefusalNotices notices_;
  bool stopped_ = false;
  bool paused_ = false;  // a pause is logged once, until an accept succeeds again
  std::vector<Waiting> unproven_;  // in the order they came
};

}  // namespace tavrin::node
