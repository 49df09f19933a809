#include "control_client.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>

#include "wire/blocking_socket.h"
#include "wire/local_endpoint.h"

namespace tavrin::ctl {
namespace {

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds g_timeout = kDefaultControlTimeout;

ControlResult result_of(wire::SocketResult result) {
  switch (result) {
    case wire::SocketResult::kOk: return ControlResult::kOk;
    case wire::SocketResult::kClosed: return ControlResult::kFailed;
    case wire::SocketResult::kTimedOut: return ControlResult::kNoAnswer;
  }
  return ControlResult::kFailed;
}

// Deadline::max(): no deadline.
ControlResult read_frame(int fd, std::vector<std::uint8_t>& payload, wire::Deadline deadline) {
  auto read = [&](std::uint8_t* data, std::size_t length) {
    if (deadline != wire::Deadline::max()) return result_of(wire::read_all(fd, data, length, deadline));
    return wire::read_all(fd, data, length) ? ControlResult::kOk : ControlResult::kFailed;
  };
  std::uint8_t header[wire::kFrameHeaderSize];
  const ControlResult got = read(header, sizeof header);
  if (got != ControlResult::kOk) return got;
  const std::uint32_t length = wire::frame_payload_length(header);
  if (length > wire::kMaxLocalPayload) return ControlResult::kFailed;
  payload.resize(length);
  return read(payload.data(), length);
}

// The hello, the request and its replies, once connected.
ControlResult converse(int fd, const wire::ControlRequest& request,
                       const std::function<bool(const wire::ControlReply&)>& each,
                       std::chrono::milliseconds extra) {
  const auto deadline = Clock::now() + g_timeout;
  wire::Hello hello;
  hello.pid = static_cast<std::uint32_t>(::getpid());
  hello.program = "tavrinctl";
  const auto hello_frame = wire::encode(hello);
  std::vector<std::uint8_t> payload;
  ControlResult result =
      result_of(wire::write_all(fd, hello_frame.data(), hello_frame.size(), deadline));
  if (result == ControlResult::kOk) result = read_frame(fd, payload, deadline);
  // A node that closes the connection before its hello reply has turned it away.
  if (result == ControlResult::kFailed) return ControlResult::kRefused;
  if (result != ControlResult::kOk) return result;
  wire::HelloReply hello_reply;
  if (!wire::decode(payload, hello_reply)) return ControlResult::kFailed;

  const auto frame = wire::encode(request);
  auto reply_deadline = Clock::now() + g_timeout + extra;
  result = result_of(wire::write_all(fd, frame.data(), frame.size(), reply_deadline));
  for (bool first = true; result == ControlResult::kOk; first = false) {
    result = read_frame(fd, payload, first ? reply_deadline : wire::Deadline::max());
    if (result != ControlResult::kOk) return result;
    wire::ControlReply reply;
    if (!wire::decode(payload, reply) || reply.command != request.command) {
      return ControlResult::kFailed;
    }
    if (!each(reply) || !reply.more) return ControlResult::kOk;
  }
  return result;
}

}  // namespace

void set_control_timeout(std::chrono::milliseconds timeout) { g_timeout = timeout; }

std::chrono::milliseconds control_timeout() { return g_timeout; }

std::string control_timeout_text() {
  const auto ms = g_timeout.count();
  char text[32];
  if (ms % 1000 == 0) {
    std::snprintf(text, sizeof text, "%lld s", static_cast<long long>(ms / 1000));
  } else {
    std::snprintf(text, sizeof text, "%.3g s", static_cast<double>(ms) / 1000.0);
  }
  return text;
}

ControlResult exchange(const std::string& node, const wire::ControlRequest& request,
                       const std::function<bool(const wire::ControlReply&)>& each,
                       pid_t* node_pid, std::chrono::milliseconds extra) {
  if (node_pid != nullptr) *node_pid = -1;
  int fd = -1;
  const auto connected = wire::connect_node_socket(node, Clock::now() + g_timeout, fd);
  if (connected == wire::SocketResult::kTimedOut) return ControlResult::kNoAnswer;
  if (connected != wire::SocketResult::kOk) return ControlResult::kNotRunning;
  if (node_pid != nullptr) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.pid > 0) {
      *node_pid = peer.pid;
    }
  }
  const ControlResult result = converse(fd, request, each, extra);
  ::close(fd);
  return result;
}

bool node_is_running(const std::string& node) {
  wire::StatusReply reply;
  return ask<wire::ControlCommand::kStatus>(node, {}, reply).result == ControlResult::kOk;
}

std::string control_failure(const std::string& node, ControlResult result) {
  switch (result) {
    case ControlResult::kOk: return {};
    case ControlResult::kNotRunning: return "node " + node + " is not running";
    case ControlResult::kRefused:
      return "node " + node + " refused the connection unanswered: it has no room for another "
             "(its open-file limit is reached; its log says more)";
    case ControlResult::kNoAnswer:
      return "node " + node + " does not answer (no reply within " + control_timeout_text() +
             ": is it stopped or stuck?)";
    case ControlResult::kFailed:
      return "node " + node + " ended the connection before it answered (see its log)";
  }
  return {};
}

}  // namespace tavrin::ctl
