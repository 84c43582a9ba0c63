// The message formatter's directive grammar, one row per rule that a message depends on.
#include <gtest/gtest.h>

#include <string>

#include "h_fmtstr.h"

namespace {

TEST(FmtStr, DirectiveTable) {
  // Each result is held in its own std::string while the table is built, and the comparisons run
  // afterwards, so no row depends on the state a later FmtStr call leaves behind.
  struct Case {
    std::string got;
    std::string want;
  };
  const char* twenty = "abcdefghijklmnopqrst";
  // The numeric rows follow from 16-bit arguments: 70000 - 65536 = 4464 under %d, and -1 reads as
  // 65535 under %u, while the l modifier keeps all 32 bits. In the %c row, 0x100 + 'k' loses its
  // high byte and prints k.
  const Case cases[] = {
      {FmtStr("\n***File %s not found!\n", "A.DAT"), "\n***File A.DAT not found!\n"},
      {FmtStr("%ld", INT32{70000}), "70000"},
      {FmtStr("%d", 70000), "4464"},  // an int is 16 bits wide
      {FmtStr("%d", -5), "-5"},
      {FmtStr("%u", -1), "65535"},
      {FmtStr("%lu", INT32{70000}), "70000"},
      {FmtStr("%#x", 255), "0xFF"},
      {FmtStr("%#X", 255), "0XFF"},
      {FmtStr("%x", 255), "FF"},
      {FmtStr("%#x", 0), "0"},
      {FmtStr("%#o", 8), "010"},
      {FmtStr("%o", 8), "10"},
      {FmtStr("%5s", "ab"), "   ab"},
      {FmtStr("%-5s", "ab"), "ab   "},
      {FmtStr("%.12s", twenty), "abcdefghijkl"},
      {FmtStr("%.0s", "abc"), "abc"},  // only a precision above 0 limits
      {FmtStr("%*s|", 4, "x"), "   x|"},
      {FmtStr("%.*s", 2, "xyz"), "xy"},
      {FmtStr("%s", static_cast<const char*>(nullptr)), "(null)"},
      {FmtStr("100%%"), "100%"},
      {FmtStr("%q"), "q"},
      {FmtStr("%-7q|"), "-7q|"},       // an unknown conversion leaves the directive as text
      {FmtStr("%05d", -42), "00-42"},  // the fill goes before the sign
      {FmtStr("%+d % d", 7, 8), "7 8"},
      {FmtStr("%c%c", 'o', 0x100 + 'k'), "ok"},
      {FmtStr("%ld", INT32{-2147483647 - 1}), "-2147483648"},
      {FmtStr("at loc %ld!", INT32{1234}), "at loc 1234!"},
      {FmtStr("trailing %"), "trailing "},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(FmtStr, LongResultsAreCutAtTheBuffer) {
  const std::string long_name(400, 'n');
  const std::string got = FmtStr("\n***File %s not found!\n", long_name.c_str());
  EXPECT_EQ(got.size(), 255u);
  // The text before the name takes 9 characters, so 246 of the 400 n's fit and the closing words
  // are lost.
  EXPECT_EQ(got, ("\n***File " + long_name).substr(0, 255));
  // The padding gives way here, not the digit: cutting a finished 300-character result would have
  // left 255 spaces.
  EXPECT_EQ(std::string(FmtStr("%300d", 1)), std::string(254, ' ') + "1");
}

TEST(FmtStr, NumberAsString) {
  char buf[40];
  // A negative base treats the value as signed and its magnitude sets the radix. The returned
  // pointer is the position of the terminating null, here just after the three characters of
  // "-FF".
  char* end = numberAsString(-255, -16, buf);
  EXPECT_EQ(std::string(buf), "-FF");
  EXPECT_EQ(end, buf + 3);
  numberAsString(5, 2, buf);
  EXPECT_EQ(std::string(buf), "101");
  numberAsString(0, -10, buf);
  EXPECT_EQ(std::string(buf), "0");
}

}  // namespace
