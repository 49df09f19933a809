// acctchk: the credit check server. The attach manager starts it for a conversation to the TP
// name ACCTCHK; it takes no arguments, and its lines go to standard output (the node's TP log when
// attach-started). The steps and their lines are in acctchk.h. Exit code 0 after
// "PROGRAM: ACCTCHK EXECUTION COMPLETE", 1 after the failure line, 2 after the completion line
// when the closing CMDEAL failed.

#include "acctchk.h"

int main() {
  orders::acctchk::Program program;
  return orders::acctchk::run(program);
}
