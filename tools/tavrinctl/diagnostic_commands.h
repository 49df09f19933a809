// The tavrinctl commands that look into what a node's programs did and whether a partner can be
// reached. Each takes the words after its own name, parses them itself and returns the process
// exit code: 0 success, 1 failure, 2 bad usage.
//   tplog NAME [--node NODE] [--run N] [--list]
//       one run of a started TP's log (tp-NAME.log), the last by default, under a header line
//   ping PARTNER [--node NODE] [--count N] [--size B] [--mode M]
//       N records of B bytes to the echo TP at the partner LU, with each round trip
#pragma once

#include <string>
#include <vector>

namespace tavrin::ctl {

int command_tplog(const std::vector<std::string>& args);
int command_ping(const std::vector<std::string>& args);

}  // namespace tavrin::ctl
