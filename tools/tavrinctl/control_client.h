// tavrinctl's side of the local socket: one control request to a running node, typed by the
// control protocol's catalogue (wire/control_protocol.h).
//
// Every exchange has a deadline (control_timeout(), set once from --timeout): a node that is
// stopped (SIGSTOP) or stuck answers kNoAnswer then, so that no command waits on it for ever. The
// deadline covers connecting, the hello and the first reply; a request that the node answers only
// once a partner node has, or once a wait it was asked is over (cnos, link start --wait), gets
// that bound on top. The later replies of a stream (log --follow) have no deadline: they come
// when the node has something to say, and end when it goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "wire/control_codec.h"
#include "wire/control_protocol.h"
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

// Connects to the node's socket, says hello, sends the request and gives each reply to each(),
// which returns false to read no more (the connection is then closed, ending a stream); a reply
// with more clear is the last. node_pid, when given, gets the process id of the node behind the
// socket, from the socket's peer credentials (so it never depends on a pid file; known for
// kRefused and kNoAnswer too), or -1. extra lengthens the deadline of the first reply.
ControlResult exchange(const std::string& node, const wire::ControlRequest& request,
                       const std::function<bool(const wire::ControlReply&)>& each,
                       pid_t* node_pid = nullptr,
                       std::chrono::milliseconds extra = std::chrono::milliseconds{0});

// What a typed request came to: kOk with the reply decoded, or refused (refusal says why, as the
// node words it, or that the reply could not be read).
struct Answered {
  ControlResult result = ControlResult::kFailed;
  bool refused = false;
  std::string refusal;
  bool ok() const { return result == ControlResult::kOk && !refused; }
};

template <wire::ControlCommand command>
Answered ask(const std::string& node, const typename wire::ControlTypes<command>::Request& request,
             typename wire::ControlTypes<command>::Reply& reply, pid_t* node_pid = nullptr,
             std::chrono::milliseconds extra = std::chrono::milliseconds{0}) {
  Answered answered;
  const wire::ControlRequest frame{static_cast<std::uint16_t>(command), wire::encode_body(request)};
  answered.result = exchange(
      node, frame,
      [&](const wire::ControlReply& got) {
        if (got.status != wire::kControlDone) {
          answered.refused = true;
          answered.refusal = got.status == wire::kControlUnknown
                                 ? std::string(wire::ControlTypes<command>::kName) +
                                       ": node " + node + " does not know this command"
                                 : got.error;
        } else if (!wire::decode_body(got.body, reply)) {
          answered.refused = true;
          answered.refusal = std::string(wire::ControlTypes<command>::kName) + ": node " + node +
                             " answered in a form this tavrinctl does not read";
        }
        return false;
      },
      node_pid, extra);
  return answered;
}

// A stream: each reply's body is given to each() as it comes, until the last or until each()
// returns false.
template <wire::ControlCommand command>
Answered ask_stream(const std::string& node,
                    const typename wire::ControlTypes<command>::Request& request,
                    const std::function<bool(const typename wire::ControlTypes<command>::Reply&)>& each) {
  Answered answered;
  const wire::ControlRequest frame{static_cast<std::uint16_t>(command), wire::encode_body(request)};
  answered.result = exchange(node, frame, [&](const wire::ControlReply& got) {
    typename wire::ControlTypes<command>::Reply reply;
    if (got.status != wire::kControlDone) {
      answered.refused = true;
      answered.refusal = got.error;
      return false;
    }
    if (!wire::decode_body(got.body, reply)) {
      answered.refused = true;
      answered.refusal = std::string(wire::ControlTypes<command>::kName) + ": node " + node +
                         " answered in a form this tavrinctl does not read";
      return false;
    }
    return each(reply) && got.more;
  });
  return answered;
}

// Whether a node answers on its socket.
bool node_is_running(const std::string& node);

// What went wrong with node, for an error line after "tavrinctl: " ("node NODEA does not answer
// (no reply within 5 s)"); empty for kOk.
std::string control_failure(const std::string& node, ControlResult result);

}  // namespace tavrin::ctl
