// Starts the command of a transaction program definition as a new process (through
// spawn/spawn.h): in its working directory, with the node's environment plus the definition's and
// the variables that tell the program's entries its node and its conversation, standard input from
// /dev/null, standard output and error appended to the TP's log file (never through a symbolic
// link), none of the node's other descriptors. It stays in the node's process group, so stopping
// the group stops it too. The node reaps it (SIGCHLD).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>

#include "config/network_config.h"

namespace tavrin::node {

// Where a TP's output goes: tp-<NAME>.log in the node's state folder.
std::string tp_log_path(const NodeConfig& node, const std::string& tp_name);

// Returns the child's pid once the command runs, or -1 with a reason in error (the log file, the
// working folder or the command itself). log_offset gets the log file's size when it was opened:
// where the child's output begins, but for what processes still writing to it add meanwhile.
pid_t launch_tp(const TpDefinition& definition, const std::map<std::string, std::string>& extra_env,
                const std::string& log_path, std::int64_t& log_offset, std::string& error);

}  // namespace tavrin::node
