// accordgen: the accords generator.
#include "generator/app.h"

// Everything of the program, its dialog objects included, is built inside the entry point, where
// running out of memory is caught and reported.
int main(int argc, char** argv) { return accordgenMain(argc, argv); }
