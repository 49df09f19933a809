#include "service_manager.h"

#include <systemd/sd-daemon.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "log/node_log.h"

namespace tavrin::node {

ServiceManager::ServiceManager(asio::io_context& io) : watchdog_(io) {}

// A manager that is named but cannot be reached is worth a line in the log (it will take the
// node for one that never started), once: the watchdog would repeat it every ping.
void ServiceManager::notify(const std::string& notice, const char* what) {
  const int rc = ::sd_notify(0, notice.c_str());
  if (rc >= 0 || warned_) return;
  warned_ = true;
  log_warning(std::string("cannot tell the service manager ") + what + ": " + std::strerror(-rc) +
              " (later failures are not logged)");
}

void ServiceManager::ready(const std::string& status) {
  notify("READY=1\nSTATUS=" + status, "that the node is ready");
  std::uint64_t interval = 0;
  if (::sd_watchdog_enabled(0, &interval) <= 0 || interval == 0) return;
  // At most a thousand pings a second, however short the interval the unit gives.
  ping_interval_ =
      std::max(std::chrono::microseconds(interval / 2), std::chrono::microseconds(1000));
  log_info("pinging the service manager's watchdog every " +
           std::to_string(ping_interval_.count() / 1000) + " ms");
  ping_watchdog();
}

void ServiceManager::stopping() {
  if (stopping_) return;
  stopping_ = true;
  watchdog_.cancel();
  notify("STOPPING=1", "that the node is stopping");
}

void ServiceManager::ping_watchdog() {
  if (stopping_) return;
  notify("WATCHDOG=1", "that the node is alive");
  watchdog_.expires_after(ping_interval_);
  watchdog_.async_wait([this](const std::error_code& e) {
    if (!e) ping_watchdog();
  });
}

}  // namespace tavrin::node
