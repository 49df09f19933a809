// RDSPSRVR: the display server started by the attach manager for an incoming conversation; it
// answers a requester's section requests with this node's DISPLAY data (display_server.h).
#include "display_server.h"

int main() { return rdspsrvr::serve(); }
