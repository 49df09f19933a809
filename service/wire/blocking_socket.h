// Blocking I/O on a node's local socket, for the processes that talk to a node one request at a
// time (programs' entries, tavrinctl). Each call retries after a signal and fails on a closed or
// broken connection.
//
// The calls without a deadline wait as long as the node takes: a program's receive may wait that
// long for its partner. The calls with one give up at it, for exchanges that a live node answers
// at once (tavrinctl's control requests), so that a node that is stopped (SIGSTOP) or stuck
// cannot hold the caller.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tavrin::wire {

using Deadline = std::chrono::steady_clock::time_point;

enum class SocketResult {
  kOk,
  kClosed,    // nothing to connect to, or the connection was closed or broke
  kTimedOut,  // the deadline passed first
};

// Connects to the node's socket; -1 when there is nothing to connect to.
int connect_node_socket(const std::string& node);
bool write_all(int fd, const std::uint8_t* data, std::size_t length);
bool read_all(int fd, std::uint8_t* data, std::size_t length);

// The same, giving up at the deadline. A connection waiting in the queue of a node that does not
// take it counts as connected: the node's silence shows when its answer is read. fd gets the
// socket (closed again by the caller) on kOk, else -1.
SocketResult connect_node_socket(const std::string& node, Deadline deadline, int& fd);
SocketResult write_all(int fd, const std::uint8_t* data, std::size_t length, Deadline deadline);
SocketResult read_all(int fd, std::uint8_t* data, std::size_t length, Deadline deadline);

}  // namespace tavrin::wire
