// Whole reads and writes on any descriptor (socket, pipe or file), for the plain exchanges the
// benchmarks measure the node against; false on an error or an early end.
#pragma once

#include <unistd.h>

#include <cstddef>

namespace tavrin::bench {

template <typename Byte>
bool write_all(int fd, const Byte* data, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    if (n <= 0) return false;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

template <typename Byte>
bool read_all(int fd, Byte* data, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::read(fd, data, length);
    if (n <= 0) return false;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace tavrin::bench
