#include "h_main.h"

int main() { return harness_main(PROBE_BANNER); }
