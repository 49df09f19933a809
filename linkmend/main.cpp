// LINKMEND: keeps the local node's X.25 physical link usable. Takes no arguments (any given are
// ignored). Ends only with exit status 1 when its link data buffer cannot be obtained; otherwise
// it runs until it is ended from outside (SIGINT, SIGTERM). The steps are in linkmend.h.

#include <cstdio>

#include "linkmend.h"

int main() {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  linkmend::Program program;
  if (!linkmend::obtain_link_data_buffer(program)) return 1;
  for (;;) linkmend::wait_and_recover(program);
}
