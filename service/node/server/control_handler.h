// Operator commands from tavrinctl over the local socket:
//   status                      what the node runs
//   startup                     what failed while the node started, one problem a line:
//                               the part, a tab, what could not be done and why
//   stop                        end every conversation, flush state, exit
//   am-start, am-stop           start or stop the attach manager
//   link-start NAME | --all     end the administrative hold of a link (DEACTIVATE_LOGICAL_LINK),
//                               or of every link: it connects again
//   cnos LU PARTNER [MODE] N    set the session limit between a local LU and a partner LU
//                               (aliases), on one mode or every mode, here and at the partner's
//                               node, as CNOS does but with no management key (the operator's
//                               socket is the key); answered once the partner has answered
//   display [N...]              the DISPLAY sections numbered N (default 0 1 4 5 8), one a line:
//                               the number, a tab, the section's bytes in hex, laid out as the
//                               DISPLAY verb lays them out (offsets count from the section start)
//   tpruns NAME                 the recorded runs of a started TP (server/tp_runs_command.h)
//   sideinfo                    the side-information entries, one per line
//   log [N]                     the newest N message-log entries (all with no N), one per line:
//                               time, origin, file, number, action, inserts in hex, tab-separated
//   inject key=value...         verb=OPCODE | call=NAME, count=N, primary=, secondary=, sense=,
//                               rc=, program=NAME (numbers in decimal or 0x hex)
//   inject-clear, faults        drop or list injected faults
// Only processes of the node's own user (or root) reach the socket at all.
#pragma once

#include <functional>

#include "wire/local_protocol.h"

namespace tavrin::node {

class NodeServices;

class ControlHandler {
 public:
  explicit ControlHandler(NodeServices& services) : services_(services) {}
  // Gets the reply and whether the node is to stop after sending it; called once, at once but
  // for cnos.
  using Done = std::function<void(wire::ControlReply reply, bool stop)>;
  void handle(const wire::ControlRequest& request, Done done);

 private:
  wire::ControlReply handle_now(const wire::ControlRequest& request, bool& stop);
  void cnos(const std::vector<std::string>& arguments, Done done);
  wire::ControlReply link_start(const std::vector<std::string>& arguments);

  NodeServices& services_;
};

}  // namespace tavrin::node
