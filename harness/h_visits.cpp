// The character filter of the driver and its rule for empty instances, built once per variant. A
// file of its own, so that code without a recognizer (the fuzz seeds and checkers, the tests of
// the data file writer) can ask them without the rest of the driver.
#include "h_main.h"
#include "h_rules.h"
#include "h_settings.h"

bool harness_visits(int code) {
  if (code < 0 || code > 255) return false;
  if constexpr (!HARNESS.filter_codes) return true;
  return harness_rules::v11_visits(code);
}

bool harness_keeps_empty_instances() { return HARNESS.keep_empty_instances; }
