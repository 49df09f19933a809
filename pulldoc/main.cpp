// PULLDOC remote_filespec [local_filespec [partner_LU_name]]
//
// Copies one file from the file server transaction program "FileServer" on a partner LU (default
// alias FILESVR) to the local disk. The steps are pulldoc.h's; this file only hands them the
// command line and returns their exit code.
#include "pulldoc.h"

int main(int argc, char** argv) { return pulldoc::run(argc, argv); }
