// ordentry: sends the sample order to the credit check server that the side-information entry
// "ACCTCHK " names and shows its answer. Takes no arguments; the steps and their lines are in
// ordentry.h. Exit code 0 after "PROGRAM: ORDENTRY EXECUTION COMPLETE", 1 after the failure line.

#include "ordentry.h"

int main() {
  orders::ordentry::Program program;
  return orders::ordentry::run(program);
}
