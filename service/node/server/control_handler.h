// The operator's commands from tavrinctl over the local socket (wire/control_protocol.h has the
// catalogue, each command's request and reply). One handler function per command, named as the
// catalogue's row; handle() decodes the request body and calls it. A body that does not decode
// is refused, a number the catalogue does not have answered kControlUnknown.
//
// Each handler answers through the ControlAnswer it is given: once, or, for a stream, with
// parts and then an end. Most answer at once; cnos answers once the partner's node has, link
// start with a wait once the links are active or the wait is over, log with follow streams new
// entries and trace the programs' verbs and calls until its connection goes. Only processes of
// the node's own user (or root) reach the socket at all, so these commands need no management
// key.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "server/control_answer.h"
#include "wire/control_protocol.h"
#include "wire/local_protocol.h"

namespace tavrin::node {

class NodeServices;
struct LogEntry;

class ControlHandler {
 public:
  explicit ControlHandler(NodeServices& services);
  ~ControlHandler();

  // connection: the connection it came on, which connection_closed names when it ends.
  void handle(const wire::ControlRequest& request, ControlSend send, std::uint64_t connection = 0);
  // Ends the streams of a connection that has ended.
  void connection_closed(std::uint64_t connection);

  // Called by the store for each message-log entry written: offered to every `log --follow`.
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
