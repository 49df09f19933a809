// destadd: defines the side-information entry "ACCTCHK " and shows it read back.
// Takes no arguments; the steps and their lines are in destadd.h. Exit code 0 after the completion
// line, 1 after the failure line.

#include "destadd.h"

int main() {
  orders::destadd::Program program;
  return orders::destadd::run(program);
}
