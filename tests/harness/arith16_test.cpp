// The 16-bit arithmetic the harness and the recognizers share: every result wraps as a 16-bit
// register does. The features are defined in these widths, so none of it saturates or widens.
#include <gtest/gtest.h>

#include "arith16.h"

namespace {

TEST(Arith16, SumsAndDifferencesWrap) {
  struct Case {
    const char* what;
    INT16 got;
    INT16 want;
  };
  const Case cases[] = {
      {"plain sum", add16(1200, -200), 1000},
      {"sum past the top", add16(32767, 1), -32768},
      {"sum past the bottom", add16(-32768, -1), 32767},
      {"32-bit operand", add16(40000, 0), -25536},  // a sum of 16-bit values passed in whole
      {"plain difference", sub16(5, 9), -4},
      {"difference past the top", sub16(30000, -30000), -5536},
      {"difference past the bottom", sub16(-30000, 30000), 5536},
      {"magnitude", abs16(-5), 5},
      {"magnitude of the smallest", abs16(-32768), -32768},  // no positive counterpart: it stays
      {"magnitude of the largest", abs16(32767), 32767},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(Arith16, CityBlockWrapsInEveryStep) {
  struct Case {
    const char* what;
    VHPoint a, b;
    INT16 want;
  };
  const Case cases[] = {
      {"both legs", {10, 20}, {13, 16}, 7},
      {"order does not matter", {13, 16}, {10, 20}, 7},
      {"a difference that wraps", {-30000, 0}, {30000, 0}, 5536},
      {"a sum that wraps", {0, 20000}, {-20000, 0}, -25536},
      {"the smallest difference keeps its sign", {-32768, 0}, {0, 0}, -32768},
  };
  for (const Case& c : cases) EXPECT_EQ(city_block(c.a, c.b), c.want) << c.what;
}

}  // namespace
