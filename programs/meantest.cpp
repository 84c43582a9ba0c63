// meantest: the harness, version 1.1, with the class-mean recognizer.
#include "h_main.h"

int main() { return harness_main("VEXIL Harness V1.1 (for Reduced Data Set) Recognizer: TULMEN"); }
