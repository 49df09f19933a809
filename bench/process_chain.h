// The plain paths the benchmarks measure the node against: a chain of connected sockets, each a
// Unix socket pair or a TCP loopback connection, with a floor_relay process joining each socket
// to the next and a bench_peer at the far end of the last. One socket and no relay is the plain
// socket pair; Unix, Unix is the relay floor of a conversation on one node (program, relay,
// program), and Unix, TCP, Unix that of one across two nodes (program, relay, relay, program).
// The near end of the first socket is this process's (fd()), or a bench_peer's of its own when
// the chain is given one (a copy from process to process).
//
// Every process is started through the one spawn path (bench_processes.h), in a session of its
// own as the nodes and the programs their attach managers start are. finish(), or the destructor,
// closes this process's end, which ends each process in turn, and collects them all.
#pragma once

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench_processes.h"

namespace tavrin::bench {

enum class Hop { kUnix, kTcp };

// A pair of connected sockets of the kind, TCP without delayed small segments as a node's links
// are; false when the system refuses one.
inline bool connected_pair(Hop hop, int fds[2]) {
  if (hop == Hop::kUnix) return ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0;
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  fds[0] = fds[1] = -1;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
      ::listen(listener, 1) == 0) {
    fds[0] = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fds[0] >= 0 &&
        ::connect(fds[0], reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      fds[1] = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    }
  }
  ::close(listener);
  if (fds[1] < 0) {
    if (fds[0] >= 0) ::close(fds[0]);
    return false;
  }
  const int one = 1;
  ::setsockopt(fds[0], IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::setsockopt(fds[1], IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return true;
}

class ProcessChain {
  static constexpr Session kOwn = Session::kOwn;

 public:
  // partner: bench_peer's arguments at the far end; head: those of a bench_peer at the near end,
  // or none to keep that end here.
  ProcessChain(const std::vector<Hop>& hops, const std::vector<std::string>& partner,
               const std::vector<std::string>& head = {}) {
    int near_end[2];
    if (hops.empty() || !connected_pair(hops[0], near_end)) return;
    if (head.empty()) {
      fd_ = near_end[0];
    } else {
      add(start_program(program("bench_peer", head), near_end[0], spawn::kNullDevice, kOwn));
      ::close(near_end[0]);
    }
    int last = near_end[1];  // the far end of the socket so far
    for (std::size_t i = 1; i < hops.size() && last >= 0; ++i) {
      int next[2];
      if (!connected_pair(hops[i], next)) {
        ::close(last);
        last = -1;
        break;
      }
      add(start_program(program("floor_relay"), last, next[0], kOwn));
      ::close(last);
      ::close(next[0]);
      last = next[1];
    }
    if (last < 0) return;
    add(start_program(program("bench_peer", partner), last, spawn::kNullDevice, kOwn));
    ::close(last);
  }
  ~ProcessChain() { finish(); }
  ProcessChain(const ProcessChain&) = delete;
  ProcessChain& operator=(const ProcessChain&) = delete;

  // Every process runs (and this end is here, when it is kept).
  bool started() const { return started_ && !pids_.empty(); }
  int fd() const { return fd_; }

  // Closes this end and collects every process: whether each ended well, and the processor time
  // they used together.
  Ended finish() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    Ended all;
    all.ok = started();
    for (const pid_t pid : pids_) {
      const Ended one = collect(pid);
      all.ok = all.ok && one.ok;
      all.processor_seconds += one.processor_seconds;
    }
    pids_.clear();
    started_ = false;
    return all;
  }

 private:
  void add(pid_t pid) {
    if (pid < 0) started_ = false;
    if (pid >= 0) pids_.push_back(pid);
  }

  int fd_ = -1;
  bool started_ = true;
  std::vector<pid_t> pids_;
};

}  // namespace tavrin::bench
