// The character filter of the driver, built once per variant: version 1.1 and the reduced variant
// visit 47 to 57, 64 to 90 and 94 to 110; version 1.0 visits every code. A file of its own, so
// that code without a recognizer (the fuzz seeds) can ask it without the rest of the driver.
#include "h_main.h"

bool harness_visits(int code) {
#if defined(HB_HARNESS_V10)
  return code >= 0 && code <= 255;
#else
  return code >= 47 && code <= 110 && !(code >= 58 && code <= 63) && !(code >= 91 && code <= 93);
#endif
}
