// SVCPROBE [option [name ...]]: the state of the Tavrin node service and its component services,
// and starting or stopping them by name (svcprobe.h). It reaches the service only through the
// remote query entries, taken from the library by number. The exit status is the low 8 bits of
// the exit value (-1 shows as 255; any other failure whose low 8 bits are zero as 255 too).

#include <cstdio>
#include <string>
#include <vector>

#include "remote_entries.h"
#include "svcprobe.h"

int main(int argc, char** argv) {
  svcprobe::Program program;
  if (!svcprobe::bind_remote_entries(&program.remapi)) {
    std::fprintf(stderr, "SVCPROBE: the remote query library lacks one of its entries.\n");
    return svcprobe::exit_status(0xFFFFFFFF);
  }
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return svcprobe::exit_status(svcprobe::run(program, arguments));
}
