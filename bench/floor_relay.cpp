// floor_relay: the zero-work relay the benchmarks measure the node against. It copies bytes both
// ways between its standard input and its standard output, two connected stream sockets (Unix or
// TCP) that the benchmark hands it, and does nothing else: it waits in epoll, reads what came and
// writes it on, one read of at most kReadRoom bytes at a time (what a node reads from a program),
// with no framing, parsing or buffering beyond that read. A socket that cannot take all of a read
// gets the rest when it has room, and its source is not read meanwhile.
//
// The end of what one side sends is passed on as a shutdown of the other side's writing. The
// relay ends with 0 when both directions have ended, or with 1 and a line on standard error when
// a socket fails; a side that is gone while data is still for it ends that direction.

#include <fcntl.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kReadRoom = 64 * 1024;

// Bytes going one way, from one socket to the other.
struct Direction {
  int from = -1;
  int to = -1;
  std::vector<char> buffer = std::vector<char>(kReadRoom);
  std::size_t start = 0;  // what is still to be written: [start, end)
  std::size_t end = 0;
  bool ended = false;  // the source's end has been passed on (or the destination is gone)

  bool pending() const { return start < end; }
};

enum class Step { kOk, kFailed };

// Writes what is pending; stops, still pending, when the destination has no room.
Step flush(Direction& d) {
  while (d.pending()) {
    const ssize_t n = ::write(d.to, d.buffer.data() + d.start, d.end - d.start);
    if (n > 0) {
      d.start += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Step::kOk;
    if (n < 0 && (errno == EPIPE || errno == ECONNRESET)) {
      d.start = d.end = 0;  // the destination is gone: nothing more goes this way
      d.ended = true;
      return Step::kOk;
    }
    std::fprintf(stderr, "floor_relay: write: %s\n", std::strerror(errno));
    return Step::kFailed;
  }
  d.start = d.end = 0;
  return Step::kOk;
}

// One read from the source, written on at once as far as the destination takes it.
Step forward(Direction& d) {
  const ssize_t n = ::read(d.from, d.buffer.data(), d.buffer.size());
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return Step::kOk;
  if (n < 0 && errno != ECONNRESET) {
    std::fprintf(stderr, "floor_relay: read: %s\n", std::strerror(errno));
    return Step::kFailed;
  }
  if (n <= 0) {
    ::shutdown(d.to, SHUT_WR);
    d.ended = true;
    return Step::kOk;
  }
  d.start = 0;
  d.end = static_cast<std::size_t>(n);
  return flush(d);
}

// What the relay waits for on a socket: its data while the way out of it is clear, and room
// while something waits to go into it.
std::uint32_t wanted(int fd, const Direction (&ways)[2]) {
  std::uint32_t events = 0;
  for (const Direction& d : ways) {
    if (d.from == fd && !d.ended && !d.pending()) events |= EPOLLIN;
    if (d.to == fd && d.pending()) events |= EPOLLOUT;
  }
  return events;
}

// Keeps the epoll set as the directions want it: a socket that wants nothing leaves the set, so
// that a side that hung up does not wake the relay again.
bool watch(int epoll_fd, int fd, std::uint32_t events, std::uint32_t& watched) {
  if (events == watched) return true;
  epoll_event event{};
  event.events = events;
  event.data.fd = fd;
  const int op = watched == 0 ? EPOLL_CTL_ADD : events == 0 ? EPOLL_CTL_DEL : EPOLL_CTL_MOD;
  if (::epoll_ctl(epoll_fd, op, fd, &event) != 0) {
    std::fprintf(stderr, "floor_relay: epoll_ctl: %s\n", std::strerror(errno));
    return false;
  }
  watched = events;
  return true;
}

int relay() {
  const int sides[2] = {STDIN_FILENO, STDOUT_FILENO};
  for (const int fd : sides) {
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
      std::fprintf(stderr, "floor_relay: a side is not open: %s\n", std::strerror(errno));
      return 1;
    }
  }
  Direction ways[2];
  ways[0].from = ways[1].to = sides[0];
  ways[0].to = ways[1].from = sides[1];
  const int epoll_fd = ::epoll_create1(EPOLL_CLOEXEC);
  if (epoll_fd < 0) return 1;
  std::uint32_t watched[2] = {0, 0};
  while (!ways[0].ended || !ways[1].ended) {
    for (int i = 0; i < 2; ++i) {
      if (!watch(epoll_fd, sides[i], wanted(sides[i], ways), watched[i])) return 1;
    }
    epoll_event events[2];
    const int count = ::epoll_wait(epoll_fd, events, 2, -1);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return 1;
    for (int e = 0; e < count; ++e) {
      const int fd = events[e].data.fd;
      const std::uint32_t ready = events[e].events;
      for (Direction& d : ways) {
        Step step = Step::kOk;
        if (d.to == fd && d.pending() && (ready & (EPOLLOUT | EPOLLERR | EPOLLHUP))) {
          step = flush(d);
        } else if (d.from == fd && !d.ended && !d.pending() &&
                   (ready & (EPOLLIN | EPOLLERR | EPOLLHUP))) {
          step = forward(d);
        }
        if (step == Step::kFailed) return 1;
      }
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char**) {
  if (argc != 1) {
    std::fprintf(stderr, "usage: floor_relay <SOCKET >SOCKET\n");
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  return relay();
}
