// LINKCTRL [management key]
//
// Stops the local node's attach manager, resets the session limits of its LUs with their partners
// and deactivates their sessions and the node's logical links. The logic is linkctrl.h; this file
// only hands it the command line and returns its exit code.

#include <cstdio>
#include <string>
#include <vector>

#include "linkctrl.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const int code = linkctrl::run_linkctrl(arguments);
  std::fflush(stdout);
  return code;
}
