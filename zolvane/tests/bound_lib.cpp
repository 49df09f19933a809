// A static library with a bound message segment and nothing else of use: the test program links
// it without referring to anything in it, as a program links its logic library.
int zolvane_bound_lib_marker() { return 0; }
