/*
 * Hands the process arguments to chordmillMain and returns its status.
 */
#include "converter/jobs.h"

int main(int argc, char** argv) { return chordmillMain(argc, argv); }
