// DOCFETCH remote_filespec [local_filespec [symbolic_destination_name]]
//
// Copies a file from DOCVAULT on the partner that the side information of the symbolic
// destination (default CPICSVR) names. The logic is docfetch.h; this file only hands it the
// command line and turns its code into the exit status.

#include <cstdio>
#include <string>
#include <vector>

#include "common/ending.h"

#include "docfetch.h"
#include "transfer_common.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const long code = docfetch::run_docfetch(arguments);
  std::fflush(stdout);
  return common::exit_status(code);
}
