// Starts the command of a transaction program definition as a new process (through
// spawn/spawn.h): in its working directory, with the node's environment plus the definition's and
// the variables that tell the program's entries its node and its conversation, standard input from
// /dev/null, standard output and error to the TP's log file (attach/tp_log_files.h opens it),
// none of the node's other descriptors. It stays in the node's process group, so stopping
// the group stops it too. The node reaps it (SIGCHLD).
#pragma once

#include <sys/types.h>

#include <map>
#include <string>

#include "config/network_config.h"

namespace tavrin::node {

// Returns the child's pid once the command runs, or -1 with a reason in error (the working folder
// or the command itself). log_fd stays the caller's to close.
pid_t launch_tp(const config::TpDefinition& definition,
                const std::map<std::string, std::string>& extra_env, int log_fd,
                std::string& error);

}  // namespace tavrin::node
