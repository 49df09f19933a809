// The one line a program's entries add on standard error when they find no node to talk to, so
// that a user pointed at the wrong node or runtime folder learns why. The entries' own answers
// (a service that is not started) stay as they are; this only adds the line, and only in these
// cases:
//   TAVRIN_NODE is unset and several nodes run in the runtime folder;
//   TAVRIN_NODE names a node that does not run there;
//   no node runs in the runtime folder at all.
// The line names the node looked for (when one was), the runtime folder and the nodes that answer
// there, in name order. It is written at most once per process, and never for the remote query
// entries or the X.25 event wait (see NoNodeNoticeHeld). It says nothing when the node
// turns out to be there after all (it refused the program for another reason).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tavrin::client {

// The line for the given situation, or nothing when none of the cases above holds.
// wanted: TAVRIN_NODE's value, or nothing when it is unset; running: the nodes that answer.
std::optional<std::string> no_node_line(const std::optional<std::string>& wanted,
                                        const std::string& runtime_dir,
                                        const std::vector<std::string>& running);

// While one lives, a failed connection gives no line. The remote query entries and the X.25 event
// wait hold one: to them a node that is not running is an answer they report (the kernel is
// stopped, the kernel start starts it, the wait ends empty), not a program pointed at the wrong
// node.
class NoNodeNoticeHeld {
 public:
  NoNodeNoticeHeld();
  ~NoNodeNoticeHeld();
  NoNodeNoticeHeld(const NoNodeNoticeHeld&) = delete;
  NoNodeNoticeHeld& operator=(const NoNodeNoticeHeld&) = delete;
};

// Looks at TAVRIN_NODE and the runtime folder now and writes the line to standard error, once
// per process. Called where connecting to the node has failed.
void notice_no_node();

}  // namespace tavrin::client
