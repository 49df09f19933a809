// HUBWATCH: reports, for every node adjacent to the local node, the sessions that node carries on
// its link back to the local node (hubwatch.h). It takes no arguments (any given are ignored),
// writes to standard output only and ends with 0, or 255 when its working buffer cannot be
// obtained or the local node cannot be asked for its display level.
#include <memory>

#include "hubwatch.h"

int main() {
  // The catalogue's slots are large: the program state lives on the heap for the run.
  const auto program = std::make_unique<hubwatch::Hubwatch>();
  return hubwatch::run(*program) & 0xFF;
}
