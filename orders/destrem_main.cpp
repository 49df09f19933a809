// destrem: deletes the side-information entry "ACCTCHK ".
// Takes no arguments; the steps and their lines are in destrem.h. Exit code 0 after the completion
// line, 1 after the failure line.

#include "destrem.h"

int main() {
  orders::destrem::Program program;
  return orders::destrem::run(program);
}
