// The operator's commands from tavrinctl over the local socket (wire/control_protocol.h has the
// catalogue, each command's request and reply). One handler function per command, named as the
// catalogue's row; handle() decodes the request body and calls it. A body that does not decode
// is refused, a number the catalogue does not have answered kControlUnknown.
//
// Each handler answers through the ControlAnswer it is given: once, or, for a stream, with
// parts and then an end. Most answer at once; cnos answers once the partner's node has, link
// start with a wait once the links are active or the wait is over, log with follow streams new
// entries until its connection goes. Only processes of the node's own user (or root) reach the
// socket at all, so these commands need no management key.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "wire/control_codec.h"
#include "wire/control_protocol.h"
#include "wire/local_protocol.h"

namespace tavrin::node {

class NodeServices;
struct LogEntry;

// Gets each reply frame, and whether the node is to stop once it is sent; returns false when
// the connection it answers is gone (a stream then ends).
using ControlSend = std::function<bool(wire::ControlReply reply, bool stop)>;

// How a handler answers one request: done() or refuse() once, after any number of part()s.
template <class Reply> class ControlAnswer {
 public:
  ControlAnswer(wire::ControlCommand command, ControlSend send)
      : command_(static_cast<std::uint16_t>(command)), send_(std::move(send)) {}

  void done(const Reply& reply, bool stop = false) const { send(reply, false, stop); }
  // A reply of a stream; false once the reader is gone.
  bool part(const Reply& reply) const { return send(reply, true, false); }
  void refuse(const std::string& why) const {
    send_({command_, wire::kControlRefused, false, why, {}}, false);
  }

 private:
  bool send(const Reply& reply, bool more, bool stop) const {
    return send_({command_, wire::kControlDone, more, {}, wire::encode_body(reply)}, stop);
  }
  std::uint16_t command_;
  ControlSend send_;
};

class ControlHandler {
 public:
  explicit ControlHandler(NodeServices& services);
  ~ControlHandler();

  void handle(const wire::ControlRequest& request, ControlSend send);

  // Called by the store for each message-log entry written: sent to every `log --follow`.
  void log_written(const LogEntry& entry);

 private:
#define TAVRIN_CONTROL_HANDLER(Name, handler, number, text, Request, Reply) \
  void handler(const wire::Request& request, ControlAnswer<wire::Reply> answer);
  TAVRIN_CONTROL_COMMANDS(TAVRIN_CONTROL_HANDLER)
#undef TAVRIN_CONTROL_HANDLER

  void wait_for_links(std::vector<std::string> names, bool waiting,
                      std::chrono::steady_clock::time_point until, wire::LinkControlReply reply,
                      ControlAnswer<wire::LinkControlReply> answer);
  void cnos_attempt(const wire::CnosRequest& request, std::chrono::steady_clock::time_point until,
                    ControlAnswer<wire::CnosReply> answer);

  NodeServices& services_;
  struct Followers;
  std::unique_ptr<Followers> followers_;
};

}  // namespace tavrin::node
