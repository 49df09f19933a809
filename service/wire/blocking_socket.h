// Blocking I/O on a node's local socket, for the processes that talk to a node one request at a
// time (programs' entries, tavrinctl). Each call retries after a signal and fails on a closed or
// broken connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavrin::wire {

// Connects to the node's socket; -1 when there is nothing to connect to.
int connect_node_socket(const std::string& node);
bool write_all(int fd, const std::uint8_t* data, std::size_t length);
bool read_all(int fd, std::uint8_t* data, std::size_t length);

}  // namespace tavrin::wire
