#include "node_connection.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>

#include "no_node_notice.h"
#include "wire/blocking_socket.h"
#include "wire/local_endpoint.h"
#include "wire/local_protocol.h"

namespace tavrin::client {
namespace {

int g_socket = -1;

// Reads one frame into buffer, which keeps its size between calls (it only grows), and gives
// the payload; one recv takes the header and as much of the payload as has arrived. Nothing
// beyond the frame is read: the node sends one reply per request. The recv blocks until the node
// has written: the program sleeps in the kernel while it waits, however long the reply takes.
bool read_frame(int fd, std::vector<std::uint8_t>& buffer, std::span<const std::uint8_t>& payload) {
  constexpr std::size_t kFirstRead = wire::kFrameHeaderSize + 128 * 1024;
  if (buffer.size() < kFirstRead) buffer.resize(kFirstRead);
  std::size_t have = 0;
  while (have < wire::kFrameHeaderSize) {
    const ssize_t n = ::recv(fd, buffer.data() + have, kFirstRead - have, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    have += static_cast<std::size_t>(n);
  }
  const std::uint32_t length = wire::frame_payload_length(buffer.data());
  if (length > wire::kMaxLocalPayload || have > wire::kFrameHeaderSize + length) return false;
  if (buffer.size() < wire::kFrameHeaderSize + length) buffer.resize(wire::kFrameHeaderSize + length);
  if (!wire::read_all(fd, buffer.data() + have, wire::kFrameHeaderSize + length - have)) return false;
  payload = std::span<const std::uint8_t>(buffer.data() + wire::kFrameHeaderSize, length);
  return true;
}

bool write_two(int fd, const std::uint8_t* head, std::size_t head_size, const std::uint8_t* data,
               std::size_t data_size) {
  iovec parts[2] = {{const_cast<std::uint8_t*>(head), head_size},
                    {const_cast<std::uint8_t*>(data), data_size}};
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = data_size > 0 ? 2 : 1;
  std::size_t left = head_size + data_size;
  while (left > 0) {
    const ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    left -= static_cast<std::size_t>(n);
    // Move past what was sent.
    std::size_t sent = static_cast<std::size_t>(n);
    while (sent > 0 && message.msg_iovlen > 0) {
      iovec& first = message.msg_iov[0];
      const std::size_t take = std::min(sent, first.iov_len);
      first.iov_base = static_cast<std::uint8_t*>(first.iov_base) + take;
      first.iov_len -= take;
      sent -= take;
      if (first.iov_len == 0) {
        ++message.msg_iov;
        --message.msg_iovlen;
      }
    }
  }
  return true;
}

std::string program_name() {
  std::string name;
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n > 0) {
    name.assign(path, static_cast<std::size_t>(n));
    const auto slash = name.rfind('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
  }
  return name;
}

void disconnect() {
  if (g_socket >= 0) ::close(g_socket);
  g_socket = -1;
}

bool connect_to_node() {
  const auto node = wire::current_node();
  if (!node) return false;
  const int fd = wire::connect_node_socket(*node);
  if (fd < 0) return false;

  wire::Hello hello;
  hello.pid = static_cast<std::uint32_t>(::getpid());
  hello.program = program_name();
  if (const char* attach = std::getenv("TAVRIN_ATTACH_ID"); attach != nullptr) {
    hello.attach_id = attach;
  }
  const auto frame = wire::encode(hello);
  std::vector<std::uint8_t> buffer;
  std::span<const std::uint8_t> payload;
  wire::HelloReply reply;
  if (!wire::write_all(fd, frame.data(), frame.size()) || !read_frame(fd, buffer, payload) ||
      !wire::decode(payload, reply) || reply.version != wire::kLocalProtocolVersion) {
    ::close(fd);
    return false;
  }
  g_socket = fd;
  return true;
}

}  // namespace

ExchangeResult exchange(const std::vector<std::uint8_t>& frame,
                        std::span<const std::uint8_t>& reply) {
  return exchange(frame, nullptr, 0, reply);
}

ExchangeResult exchange(const std::vector<std::uint8_t>& head, const std::uint8_t* data,
                        std::size_t data_size, std::span<const std::uint8_t>& reply) {
  static std::vector<std::uint8_t> buffer;
  if (g_socket < 0 && !connect_to_node()) {
    notice_no_node();
    return ExchangeResult::kNoNode;
  }
  if (!write_two(g_socket, head.data(), head.size(), data, data_size) ||
      !read_frame(g_socket, buffer, reply)) {
    disconnect();
    return ExchangeResult::kNodeLost;
  }
  return ExchangeResult::kOk;
}

}  // namespace tavrin::client
