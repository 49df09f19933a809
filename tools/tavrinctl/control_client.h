// tavrinctl's side of the local socket: one control request to a running node.
#pragma once

#include <string>
#include <vector>

#include "wire/local_protocol.h"

namespace tavrin::ctl {

enum class ControlResult { kOk, kNotRunning, kFailed };

// Connects to the node's socket, says hello, sends the command and reads its reply.
ControlResult send_control(const std::string& node, const std::string& command,
                           const std::vector<std::string>& arguments, wire::ControlReply& reply);

// Whether a node answers on its socket.
bool node_is_running(const std::string& node);

}  // namespace tavrin::ctl
