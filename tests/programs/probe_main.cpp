/*
 * Makes the harness a program by handing PROBE_BANNER and the command line to harness_main, whose
 * result is the exit status.
 */
#include "h_main.h"

int main(int argc, char** argv) { return harness_main(PROBE_BANNER, argc, argv); }
