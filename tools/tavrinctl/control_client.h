// tavrinctl's side of the local socket: one control request to a running node.
//
// Every exchange has a deadline (control_timeout(), set once from --timeout): a node that is
// stopped (SIGSTOP) or stuck answers kNoAnswer then, so that no command waits on it for ever. The
// deadline covers connecting, the hello and the reply; a request that the node answers only once
// a partner node has (cnos) gets the node's own bound on that wait on top.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "wire/local_protocol.h"

namespace tavrin::ctl {

enum class ControlResult {
  kOk,
  kNotRunning,  // nothing takes a connection on the node's socket
  kRefused,     // the node took the connection and closed it before it answered the hello
  kNoAnswer,    // no answer within the deadline
  kFailed,      // the connection broke after the hello, or the answer could not be read
};

inline constexpr std::chrono::milliseconds kDefaultControlTimeout{5000};

void set_control_timeout(std::chrono::milliseconds timeout);
std::chrono::milliseconds control_timeout();
// The timeout as people read it: "5 s", "0.5 s".
std::string control_timeout_text();

// Connects to the node's socket, says hello, sends the command and reads its reply. node_pid,
// when given, gets the process id of the node behind the socket, from the socket's peer
// credentials (so it never depends on a pid file; known for kRefused and kNoAnswer too), or -1.
ControlResult send_control(const std::string& node, const std::string& command,
                           const std::vector<std::string>& arguments, wire::ControlReply& reply,
                           pid_t* node_pid = nullptr);

// Whether a node answers on its socket.
bool node_is_running(const std::string& node);

// What went wrong with node, for an error line after "tavrinctl: " ("node NODEA does not answer
// (no reply within 5 s)"); empty for kOk.
std::string control_failure(const std::string& node, ControlResult result);

}  // namespace tavrin::ctl
