// NOTEPOST [Partner_LU_name Message...]
//
// Sends the message words to NOTEPOST on the partner LU, or, with no argument, waits for one
// message and shows it in a pop-up. The logic is in the notepost_logic library (notepost.h);
// this file only hands it the command line and returns its exit code.
#include "notepost.h"

int main(int argc, char** argv) { return notepost::run_notepost(argc, argv); }
