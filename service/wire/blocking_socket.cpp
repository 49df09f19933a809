/*
 * Connects to a node over a Unix stream socket and moves exact byte counts. Both loops carry on
 * after a short transfer; after false, part of the data may already have gone through.
 */
#include "blocking_socket.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "local_endpoint.h"

namespace tavrin::wire {

int connect_node_socket(const std::string& node) {
  const std::string path = node_socket_path(node);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminating zero must fit too: where sun_path has 108 bytes, the longest path is 107.
  if (path.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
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
    // MSG_NOSIGNAL makes a broken connection an error return instead of a SIGPIPE that could end
    // the process.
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
    // Zero means that the peer closed before length bytes came.
    if (n <= 0) return false;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace tavrin::wire
