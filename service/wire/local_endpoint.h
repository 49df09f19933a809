// Where a node's local socket lives, for programs, tavrind and tavrinctl alike.
//   TAVRIN_RUNTIME_DIR   the folder of node sockets; default $XDG_RUNTIME_DIR/tavrin, else
//                        /tmp/tavrin-$UID. The folder is created 0700 by the node.
//   TAVRIN_NODE          the node a program talks to. When it is unset and exactly one node's
//                        socket is in the runtime folder, that node is used.
#pragma once

#include <optional>
#include <string>

namespace tavrin::wire {

std::string runtime_dir();
std::string node_socket_path(const std::string& node);
std::optional<std::string> current_node();

}  // namespace tavrin::wire
