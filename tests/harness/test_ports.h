// Loopback ports for the networks the tests start. A PortLease hands out TCP ports on 127.0.0.1
// that no other lease holds at the same time: not another network of this test process, not a test
// running beside it (ctest -j), not a test run of another worktree or another user on the machine.
//
// A port is held by an exclusive flock on <lock folder>/<port> for as long as the lease lives; the
// kernel drops the lock when the holder ends, however it ends, so a crashed test leaks nothing.
// Ports are taken outside the kernel's range for outgoing connections
// (/proc/sys/net/ipv4/ip_local_port_range), so no connection's local end can take one, and each is
// checked free for a listener (bound and listened with SO_REUSEADDR, as the node binds) before it
// is handed out, so a port some other program or a node left running uses is passed over.
//
// The lease does not bind the ports while it holds them: the node that listens on one binds it
// itself. It knows nothing of network files; the harness decides which addresses get which port.
#pragma once

#include <string>
#include <vector>

namespace tavrin::test {

// The folder of the lock files all test runs on the machine share.
inline constexpr const char* kPortLockDir = "/tmp/tavrin-test-ports";
// The ports a lease takes from, less the range for outgoing connections. Below the lowest, ports
// are left to the machine's own services.
inline constexpr int kLowestTestPort = 10000;
inline constexpr int kHighestTestPort = 65535;

class PortLease {
 public:
  // A lease on ports in [lowest, highest] (a narrow range lets a test see leases meet).
  explicit PortLease(int lowest = kLowestTestPort, int highest = kHighestTestPort)
      : lowest_(lowest), highest_(highest) {}
  ~PortLease();  // releases every port
  PortLease(PortLease&& other) noexcept;
  PortLease& operator=(PortLease&& other) noexcept;
  PortLease(const PortLease&) = delete;
  PortLease& operator=(const PortLease&) = delete;

  // Takes one more port, different from every port this lease and every other live lease holds.
  // Returns 0 when none can be had; error() then says why.
  int take();
  // Takes count consecutive ports, each free for a listener and for a UDP socket, as take does
  // one (the five ports of an HPR/IP node). Returns the first, or 0 with error() set.
  int take_run(int count);
  const std::vector<int>& ports() const { return ports_; }
  const std::string& error() const { return error_; }

 private:
  void release();
  int lowest_;
  int highest_;
  std::vector<int> ports_;
  std::vector<int> lock_fds_;  // one per port, same order
  std::string error_;
};

}  // namespace tavrin::test
