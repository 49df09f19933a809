// FileServer: started by the attach manager for a conversation to TP "FileServer"; serves the one
// file the requester names from its working folder (file_server.h). FILESERVER_ROOT_ONLY=0 lets a
// request name any path the program can read.
#include "file_server.h"

int main() { return file_server::run(file_server::read_settings()); }
