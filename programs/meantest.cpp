// meantest: the harness, version 1.1, with the class-mean recognizer.
#include "h_main.h"

int main(int argc, char** argv) {
  return harness_main("VEXIL Harness V1.1 (for Reduced Data Set) Recognizer: TULMEN", argc, argv);
}
