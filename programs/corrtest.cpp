// corrtest: the harness, version 1.1, with the prototype-correlation recognizer.
#include "h_main.h"

int main(int argc, char** argv) {
  return harness_main("VEXIL Harness V 1.1 (for Reduced Data Set) Recognizer: Pimbrel", argc, argv);
}
