// codetest: the harness, version 1.1, with the direction-code recognizer.
#include "h_main.h"

int main(int argc, char** argv) {
  return harness_main("VEXIL Harness V 1.1 (for Reduced Data Set) Recognizer: VOSKAR", argc, argv);
}
