// codetest2: the reduced harness (no message formatter, no trace switch) with the second edition
// of the direction-code recognizer.
#include "h_main.h"

int main(int argc, char** argv) {
  return harness_main("VEXIL Test Harness -- V 1.1 (for Reduced Data Set)", argc, argv);
}
