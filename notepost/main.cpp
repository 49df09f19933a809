// NOTEPOST [Partner_LU_name Message...]
//
// Sends the message words to NOTEPOST on the partner LU, or, with no argument, waits for one
// message and shows it in a pop-up. The logic is in the notepost_logic library (notepost.h);
// this file only hands it the command line and turns the code it ends with into the exit status.
#include "common/ending.h"
#include "notepost.h"

int main(int argc, char** argv) {
  return common::exit_status(notepost::run_notepost(argc, argv));
}
