// tavrinctl's side of the local socket: one control request to a running node.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "wire/local_protocol.h"

namespace tavrin::ctl {

enum class ControlResult { kOk, kNotRunning, kFailed };

// Connects to the node's socket, says hello, sends the command and reads its reply. node_pid,
// when given, gets the process id of the node that answered, from the socket's peer credentials
// (so it never depends on a pid file), or -1.
ControlResult send_control(const std::string& node, const std::string& command,
                           const std::vector<std::string>& arguments, wire::ControlReply& reply,
                           pid_t* node_pid = nullptr);

// Whether a node answers on its socket.
bool node_is_running(const std::string& node);

}  // namespace tavrin::ctl
