#include "node_connection.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "wire/local_endpoint.h"
#include "wire/local_protocol.h"

namespace tavrin::client {
namespace {

int g_socket = -1;

bool write_all(int fd, const std::uint8_t* data, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

// Replies usually come within microseconds; waiting for them briefly without sleeping saves the
// cost of being woken, which is most of a round trip.
constexpr auto kSpinBeforeSleeping = std::chrono::microseconds(50);

bool wait_readable(int fd) {
  const auto until = std::chrono::steady_clock::now() + kSpinBeforeSleeping;
  std::uint8_t byte;
  while (std::chrono::steady_clock::now() < until) {
    const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n != 0 && !(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) return true;
  }
  return true;
}

bool read_all(int fd, std::uint8_t* data, std::size_t length) {
  wait_readable(fd);
  while (length > 0) {
    const ssize_t n = ::recv(fd, data, length, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

bool read_frame(int fd, std::vector<std::uint8_t>& payload) {
  std::uint8_t header[wire::kFrameHeaderSize];
  if (!read_all(fd, header, sizeof header)) return false;
  const std::uint32_t length = wire::frame_payload_length(header);
  if (length > wire::kMaxLocalPayload) return false;
  payload.resize(length);
  return read_all(fd, payload.data(), length);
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
  const std::string path = wire::node_socket_path(*node);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return false;
  }

  wire::Hello hello;
  hello.pid = static_cast<std::uint32_t>(::getpid());
  hello.program = program_name();
  if (const char* attach = std::getenv("TAVRIN_ATTACH_ID"); attach != nullptr) {
    hello.attach_id = attach;
  }
  const auto frame = wire::encode(hello);
  std::vector<std::uint8_t> payload;
  wire::HelloReply reply;
  if (!write_all(fd, frame.data(), frame.size()) || !read_frame(fd, payload) ||
      !wire::decode(payload, reply) || reply.version != wire::kLocalProtocolVersion) {
    ::close(fd);
    return false;
  }
  g_socket = fd;
  return true;
}

}  // namespace

ExchangeResult exchange(const std::vector<std::uint8_t>& frame, std::vector<std::uint8_t>& reply) {
  if (g_socket < 0 && !connect_to_node()) return ExchangeResult::kNoNode;
  if (!write_all(g_socket, frame.data(), frame.size()) || !read_frame(g_socket, reply)) {
    disconnect();
    return ExchangeResult::kNodeLost;
  }
  return ExchangeResult::kOk;
}

}  // namespace tavrin::client
