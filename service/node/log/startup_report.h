// What went wrong while the node started: a link secret it refused, an address it could not
// listen on, a partner address that does not resolve. Each problem is logged as an error when it
// is recorded and kept for the node's life, so that `tavrinctl up` can ask for them (control
// command "startup") and report them, rather than a node that runs crippled passing for started.
// The node records problems only while it starts, before its loop answers any request; the list
// is not locked.
#pragma once

#include <string>
#include <vector>

namespace tavrin::node {

struct StartupProblem {
  std::string what;  // the part that failed, e.g. "link LINKAB"
  std::string why;   // one line: what could not be done and the reason
};

// Logs "<what>: <why>" as an error and keeps it.
void report_startup_problem(const std::string& what, const std::string& why);
const std::vector<StartupProblem>& startup_problems();

}  // namespace tavrin::node
