// nettest: the harness, version 1.0, with the neural-network recognizer.
#include "h_main.h"

int main() {
  return harness_main("VEXIL TEST HARNESS for Recognition Contest -- Version 1.0\nVersion uses incremental I/O");
}
