/*
 * Connects to a node's Unix-domain stream socket and moves exactly the number of bytes asked for.
 * The transfers without a deadline block in the kernel; those with one try without blocking and,
 * when the socket is not ready, wait in poll for the time left. A transfer that fails may already
 * have moved some bytes and does not say how many, so the exchange cannot be resumed on that
 * connection.
 */
#include "blocking_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "local_endpoint.h"

namespace tavrin::wire {
namespace {

bool node_address(const std::string& node, sockaddr_un& address) {
  const std::string path = node_socket_path(node);
  address = sockaddr_un{};
  address.sun_family = AF_UNIX;
  // An equal size is refused too, as the copy below also needs room for the terminating null.
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Milliseconds left until the deadline, for poll: 0 once it has passed, rounded up otherwise so
// that a wait never ends just short of it.
int milliseconds_left(Deadline deadline) {
  const auto left = deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > 1000000 ? 1000000 : static_cast<int>(ms);
}

// Waits until fd is ready for events or the deadline passes.
SocketResult wait_ready(int fd, short events, Deadline deadline) {
  for (;;) {
    pollfd entry{fd, events, 0};
    const int n = ::poll(&entry, 1, milliseconds_left(deadline));
    // The next pass computes the time left afresh, so signals do not stretch the wait.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return SocketResult::kClosed;
    if (n == 0) return SocketResult::kTimedOut;
    // poll also returns on an error or hang-up, whatever events asks for; that counts as ready,
    // and the caller's next send or recv meets the failure.
    return SocketResult::kOk;
  }
}

}  // namespace

int connect_node_socket(const std::string& node) {
  sockaddr_un address;
  if (!node_address(node, address)) return -1;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool write_all(int fd, const std::uint8_t* data, std::size_t length) {
  while (length > 0) {
    // MSG_NOSIGNAL turns a broken connection into an EPIPE error instead of a SIGPIPE, which by
    // default ends the process.
    const ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

bool read_all(int fd, std::uint8_t* data, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::recv(fd, data, length, 0);
    if (n < 0 && errno == EINTR) continue;
    // 0 means the peer closed its end before length bytes had arrived.
    if (n <= 0) return false;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

SocketResult connect_node_socket(const std::string& node, Deadline deadline, int& fd) {
  fd = -1;
  sockaddr_un address;
  if (!node_address(node, address)) return SocketResult::kClosed;
  const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return SocketResult::kClosed;
  // A local connect waits only while the node's queue of connections is full; the send timeout
  // bounds that wait (it then fails with EAGAIN).
  const int ms = milliseconds_left(deadline);
  // 2500 ms becomes 2 s and 500000 us.
  timeval bound{ms / 1000, (ms % 1000) * 1000};
  // A zero SO_SNDTIMEO means no limit, so a deadline already passed gets the shortest timeout
  // instead.
  if (ms == 0) bound.tv_usec = 1;
  ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
  int rc;
  do {
    rc = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  } while (rc != 0 && errno == EINTR && milliseconds_left(deadline) > 0);
  if (rc != 0) {
    // Taken before close, which may change errno.
    const bool late = errno == EAGAIN || errno == EINTR;
    ::close(s);
    return late ? SocketResult::kTimedOut : SocketResult::kClosed;
  }
  fd = s;
  return SocketResult::kOk;
}

SocketResult write_all(int fd, const std::uint8_t* data, std::size_t length, Deadline deadline) {
  while (length > 0) {
    // MSG_DONTWAIT makes a full buffer return EAGAIN at once even on a blocking socket, so poll
    // does the waiting and the send timeout left from connecting plays no part.
    const ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const SocketResult ready = wait_ready(fd, POLLOUT, deadline);
      if (ready != SocketResult::kOk) return ready;
      continue;
    }
    if (n <= 0) return SocketResult::kClosed;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return SocketResult::kOk;
}

SocketResult read_all(int fd, std::uint8_t* data, std::size_t length, Deadline deadline) {
  while (length > 0) {
    const ssize_t n = ::recv(fd, data, length, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    // The deadline is consulted only when nothing is ready to read, so bytes already received are
    // still delivered after it.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const SocketResult ready = wait_ready(fd, POLLIN, deadline);
      if (ready != SocketResult::kOk) return ready;
      continue;
    }
    if (n <= 0) return SocketResult::kClosed;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return SocketResult::kOk;
}

}  // namespace tavrin::wire
