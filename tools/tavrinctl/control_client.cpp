#include "control_client.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "wire/local_endpoint.h"

namespace tavrin::ctl {
namespace {

bool write_all(int fd, const std::vector<std::uint8_t>& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool read_all(int fd, std::uint8_t* data, std::size_t length) {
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

int connect_node(const std::string& node) {
  const std::string path = wire::node_socket_path(node);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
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

}  // namespace

ControlResult send_control(const std::string& node, const std::string& command,
                           const std::vector<std::string>& arguments, wire::ControlReply& reply) {
  const int fd = connect_node(node);
  if (fd < 0) return ControlResult::kNotRunning;
  wire::Hello hello;
  hello.pid = static_cast<std::uint32_t>(::getpid());
  hello.program = "tavrinctl";
  std::vector<std::uint8_t> payload;
  wire::HelloReply hello_reply;
  bool ok = write_all(fd, wire::encode(hello)) && read_frame(fd, payload) &&
            wire::decode(payload, hello_reply);
  ok = ok && write_all(fd, wire::encode(wire::ControlRequest{command, arguments})) &&
       read_frame(fd, payload) && wire::decode(payload, reply);
  ::close(fd);
  return ok ? ControlResult::kOk : ControlResult::kFailed;
}

bool node_is_running(const std::string& node) {
  wire::ControlReply reply;
  return send_control(node, "status", {}, reply) == ControlResult::kOk;
}

}  // namespace tavrin::ctl
