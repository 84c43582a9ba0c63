// nettest: the harness, version 1.0, with the neural-network recognizer.
#include "h_main.h"

int main(int argc, char** argv) {
  return harness_main("VEXIL TEST HARNESS for Recognition Contest -- Version 1.0\nVersion uses incremental I/O", argc,
                      argv);
}
