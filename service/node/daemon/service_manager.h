// What the node tells a service manager (systemd) that runs it: that it is ready, once its local
// socket and link listeners are open and its link secrets read; that it is stopping; and, when
// the unit asks for a watchdog, that its loop still turns. The notices go to the socket
// NOTIFY_SOCKET names; without one (a node in the foreground, or started by tavrinctl up) every
// call does nothing.
//
// The watchdog is pinged by a timer on the node's own loop, never by a thread of its own, so a
// loop that no longer turns stops the pings and the manager restarts the node. The manager
// decides nothing else here: when to call ready() and stopping() is the daemon's (daemon/node.h).
#pragma once

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <string>

namespace tavrin::node {

class ServiceManager {
 public:
  // The timer runs on `io`, which outlives this object.
  explicit ServiceManager(asio::io_context& io);

  // READY=1 with `status` as the unit's status line, then watchdog pings at half the interval
  // WATCHDOG_USEC gives this process, if it gives one. A notice that cannot be sent is logged.
  void ready(const std::string& status);
  // STOPPING=1, once however often it is called; the watchdog pings end.
  void stopping();

 private:
  void notify(const std::string& notice, const char* what);
  void ping_watchdog();

  asio::steady_timer watchdog_;
  std::chrono::microseconds ping_interval_{0};
  bool stopping_ = false;
  bool warned_ = false;  // a notice failed and was logged
};

}  // namespace tavrin::node
