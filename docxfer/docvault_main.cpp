// DOCVAULT: the file server that the attach manager starts for a DOCFETCH conversation. It takes
// no arguments; it serves files from under TAVRIN_SERVE_ROOT, else its working folder. The logic
// is docvault.h; this file only runs it and turns its code into the exit status.

#include <cstdio>
#include <cstdlib>

#include "common/ending.h"
#include "common/served_path.h"

#include "docvault.h"
#include "transfer_common.h"

int main() {
  const long code = docvault::run_docvault(std::getenv(common::kServeRootVariable));
  std::fflush(stdout);
  return common::exit_status(code);
}
