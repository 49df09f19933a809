// Operator commands from tavrinctl over the local socket:
//   status                      what the node runs
//   startup                     what failed while the node started, one problem a line:
//                               the part, a tab, what could not be done and why
//   stop                        end every conversation, flush state, exit
//   am-start, am-stop           start or stop the attach manager
//   sideinfo                    the side-information entries, one per line
//   log [N]                     the newest N message-log entries (all with no N), one per line:
//                               time, origin, file, number, action, inserts in hex, tab-separated
//   inject key=value...         verb=OPCODE | call=NAME, count=N, primary=, secondary=, sense=,
//                               rc=, program=NAME (numbers in decimal or 0x hex)
//   inject-clear, faults        drop or list injected faults
// Only processes of the node's own user (or root) reach the socket at all.
#pragma once

#include "wire/local_protocol.h"

namespace tavrin::node {

class NodeServices;

class ControlHandler {
 public:
  explicit ControlHandler(NodeServices& services) : services_(services) {}
  // Returns the reply; sets stop when the node is to stop after sending it.
  wire::ControlReply handle(const wire::ControlRequest& request, bool& stop);

 private:
  NodeServices& services_;
};

}  // namespace tavrin::node
