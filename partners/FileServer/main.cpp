// FileServer: started by the attach manager for a conversation to TP "FileServer"; serves the one
// file the requester names from under its serve root (file_server.h): TAVRIN_SERVE_ROOT, else
// FILESERVER_ROOT_ONLY=0 for "/", else its working folder.
#include "file_server.h"

int main() { return file_server::run(file_server::read_settings()); }
