/*
 * Carries one operator command to a node over its local socket. Each call opens its own
 * connection, exchanges hellos, sends the request and reads the reply, and every message read is a
 * header giving the payload length followed by that payload.
 */
#include "control_client.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "wire/blocking_socket.h"
#include "wire/local_endpoint.h"

namespace tavrin::ctl {
namespace {

bool write_all(int fd, const std::vector<std::uint8_t>& data) {
  return wire::write_all(fd, data.data(), data.size());
}

bool read_frame(int fd, std::vector<std::uint8_t>& payload) {
  std::uint8_t header[wire::kFrameHeaderSize];
  if (!wire::read_all(fd, header, sizeof header)) return false;
  const std::uint32_t length = wire::frame_payload_length(header);
  // Checked before the resize, so a wrong header cannot ask for more memory than the largest
  // payload.
  if (length > wire::kMaxLocalPayload) return false;
  payload.resize(length);
  return wire::read_all(fd, payload.data(), length);
}

}  // namespace

ControlResult send_control(const std::string& node, const std::string& command,
                           const std::vector<std::string>& arguments, wire::ControlReply& reply,
                           pid_t* node_pid) {
  if (node_pid != nullptr) *node_pid = -1;
  const int fd = wire::connect_node_socket(node);
  if (fd < 0) return ControlResult::kNotRunning;
  // Read before the exchange, so the caller has the process id even when the node then fails to
  // answer.
  if (node_pid != nullptr) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.pid > 0) {
      *node_pid = peer.pid;
    }
  }
  wire::Hello hello;
  hello.pid = static_cast<std::uint32_t>(::getpid());
  hello.program = "tavrinctl";
  std::vector<std::uint8_t> payload;
  wire::HelloReply hello_reply;
  // The && chains stop at the first failure, and close below is reached either way.
  bool ok = write_all(fd, wire::encode(hello)) && read_frame(fd, payload) &&
            wire::decode(payload, hello_reply);
  ok = ok && write_all(fd, wire::encode(wire::ControlRequest{command, arguments})) &&
       read_frame(fd, payload) && wire::decode(payload, reply);
  ::close(fd);
  // kOk means a reply was decoded; a refusal by the node still counts as kOk and shows in
  // reply.status.
  return ok ? ControlResult::kOk : ControlResult::kFailed;
}

bool node_is_running(const std::string& node) {
  wire::ControlReply reply;
  return send_control(node, "status", {}, reply) == ControlResult::kOk;
}

}  // namespace tavrin::ctl
