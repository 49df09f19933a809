// What the runtime folder (TAVRIN_RUNTIME_DIR) records of the nodes started there, read without a
// network file: each node's socket (NODE.sock), pid file (NODE.pid) and restart record
// (NODE.restart: the tavrind executable, the network file, the node's name, one a line). It only
// reads; a record that is a symbolic link, not a regular file (a socket for .sock) or another
// user's is not taken.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace tavrin::ctl {

// The names of the nodes with a socket or a pid file in the runtime folder, in name order.
std::vector<std::string> recorded_nodes();

// The absolute network file the node last ran with, from its restart record.
std::optional<std::string> recorded_network_file(const std::string& node);

// The process its pid file names, when that process still runs as tavrind for this node (its
// command line says `--node NODE`) under this user; else -1.
pid_t recorded_node_process(const std::string& node);

// Whether the process runs as tavrind for this node (its command line says `--node NODE`) under
// this user.
bool is_node_process(pid_t pid, const std::string& node);

}  // namespace tavrin::ctl
