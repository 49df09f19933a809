// The harness's port leases across processes: ports leased at the same time are never the same, are
// free for the node to listen on, and lie outside the range for outgoing connections.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "test_ports.h"

namespace tavrin::test {
namespace {

std::pair<int, int> ephemeral_range() {
  std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
  int first = 32768;
  int last = 60999;
  in >> first >> last;
  return {first, last};
}

// A listener on 127.0.0.1:port, or -1.
int listen_on(int port, bool reuse_address) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  if (reuse_address) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 1) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A few ports from a random free one on, so that leases of test runs beside this one seldom meet
// those of this test.
struct Window {
  int first;
  int last;
};

Window random_window() {
  constexpr int kWindow = 16;
  PortLease lease;
  const int first = lease.take();
  return {first, std::min(first + kWindow - 1, kHighestTestPort)};
}

TEST(PortLease, PortsAreDistinctFreeForTheNodeAndOutsideTheOutgoingRange) {
  const auto [first, last] = ephemeral_range();
  PortLease lease;
  std::set<int> seen;
  for (int i = 0; i < 64; ++i) {
    const int port = lease.take();
    ASSERT_NE(port, 0) << lease.error();
    EXPECT_TRUE(seen.insert(port).second) << port << " handed out twice";
    EXPECT_GE(port, kLowestTestPort);
    EXPECT_FALSE(port >= first && port <= last) << port << " is in " << first << "-" << last;
    // The lease holds no socket: the node binds the port itself, as it does (SO_REUSEADDR).
    const int fd = listen_on(port, true);
    EXPECT_GE(fd, 0) << "cannot listen on " << port;
    if (fd >= 0) ::close(fd);
  }
}

TEST(PortLease, AnotherProcessNeverGetsAHeldPortAndGetsItOnceReleased) {
  const Window window = random_window();
  ASSERT_NE(window.first, 0);
  int report[2];
  int release[2];
  ASSERT_EQ(::pipe(report), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Takes every port of the window it can, tells them, and holds them until told to end.
    ::close(report[0]);
    ::close(release[1]);
    PortLease lease(window.first, window.last);
    for (int port; (port = lease.take()) != 0;) {
      if (::write(report[1], &port, sizeof port) != sizeof port) _exit(1);
    }
    ::close(report[1]);
    char byte;
    [[maybe_unused]] const ssize_t n = ::read(release[0], &byte, 1);
    _exit(0);
  }
  ::close(report[1]);
  ::close(release[0]);
  std::set<int> held_by_child;
  for (int port; ::read(report[0], &port, sizeof port) == sizeof port;) held_by_child.insert(port);
  ::close(report[0]);
  ASSERT_FALSE(held_by_child.empty());

  PortLease lease(window.first, window.last);
  for (int port; (port = lease.take()) != 0;) {
    EXPECT_EQ(held_by_child.count(port), 0u) << port << " is held by the other process";
  }
  ::close(release[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // The kernel dropped the child's locks with the child.
  PortLease after(window.first, window.last);
  std::set<int> taken;
  for (int port; (port = after.take()) != 0;) taken.insert(port);
  EXPECT_TRUE(std::any_of(held_by_child.begin(), held_by_child.end(),
                          [&](int port) { return taken.count(port) != 0; }));
}

TEST(PortLease, PassesOverAPortAnotherProgramListensOn) {
  // The port is listened on before its lease ends, so that no other test can take it between.
  int port = 0;
  int listener = -1;
  {
    PortLease lease;
    port = lease.take();
    ASSERT_NE(port, 0) << lease.error();
    // With SO_REUSEADDR, as a node listens: a port a closed connection of another test still
    // lingers on (TIME_WAIT) is free to listen on so, and the lease hands such ports out.
    listener = listen_on(port, true);
    ASSERT_GE(listener, 0);
  }
  PortLease busy(port, port);
  EXPECT_EQ(busy.take(), 0);
  EXPECT_FALSE(busy.error().empty());
  ::close(listener);
  PortLease free(port, port);
  EXPECT_EQ(free.take(), port) << free.error();
}

}  // namespace
}  // namespace tavrin::test
