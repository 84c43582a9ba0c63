// The scanning and UTF-8 helpers the ink readers and the command line share.

#include "textscan.h"

#include <gtest/gtest.h>

#include <string>

#include "xml.h"

namespace gesture {
namespace {

TEST(TextScan, EveryCodePointLengthSurvivesARoundTrip) {
  const std::uint32_t code_points[] = {
      0x01,    0x41,     0x7F,    // one byte
      0x80,    0xE9,     0x7FF,   // two: the first and last, and a Latin-1 letter
      0x800,   0xD7FF,   0xE000,  // three, around the surrogates
      0xFFFD,  0xFFFF,            // the last of three
      0x10000, 0x10FFFF,          // four: the first and the last character
  };
  for (const std::uint32_t cp : code_points) {
    SCOPED_TRACE(cp);
    std::string s;
    append_utf8(cp, s);
    const std::size_t want_len = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    EXPECT_EQ(s.size(), want_len);
    std::uint32_t back = 0;
    EXPECT_TRUE(single_code_point(s, back));
    EXPECT_EQ(back, cp);
    const std::string followed = s + "x";
    std::string_view rest = followed;
    back = 0;
    ASSERT_TRUE(take_code_point(rest, back));
    EXPECT_EQ(back, cp);
    EXPECT_EQ(rest, "x");
  }
}

TEST(TextScan, TakeCodePointRefusesWhatIsNoCharacterAndLeavesTheText) {
  const struct {
    const char* bytes;
    const char* why;
  } cases[] = {
      {"", "nothing left"},
      {"\x80"
       "A",
       "a continuation byte first"},
      {"\xBF", "the last continuation byte"},
      {"\xC3", "cut after the lead byte"},
      {"\xE2\x82", "cut inside three bytes"},
      {"\xC3"
       "A",
       "a lead byte without its continuation"},
      {"\xC0\x81", "an overlong form of 1"},
      {"\xE0\x80\x80", "an overlong form of 0"},
      {"\xED\xA0\x80", "a surrogate"},
      {"\xF4\x90\x80\x80", "above 0x10FFFF"},
      {"\xF8\x88\x80\x80\x80", "a five-byte form"},
      {"\xFF", "no lead byte at all"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string bytes = c.bytes;
    std::string_view rest = bytes;
    std::uint32_t cp = 0;
    EXPECT_FALSE(take_code_point(rest, cp));
    EXPECT_EQ(rest, bytes);
  }
}

// The text formats split on every C white space; XML knows four, and leaves a form feed or a
// vertical tab in an attribute value as it is.
TEST(TextScan, TextAndXmlWhiteSpaceDiffer) {
  std::string_view rest = "\f\vA\fB \t\r\nC\v";
  EXPECT_EQ(next_token(rest), "A");
  EXPECT_EQ(next_token(rest), "B");
  EXPECT_EQ(next_token(rest), "C");
  EXPECT_EQ(next_token(rest), "");
  EXPECT_EQ(trimmed("\v\f x y \f\v"), "x y");

  XmlElement root;
  int line = 0;
  std::string error;
  ASSERT_TRUE(parse_xml("<a v=\"1\t2\n3\r4\f5\v6\"/>", root, line, error)) << error;
  EXPECT_EQ(*root.attribute("v"), "1 2 3 4\f5\v6");
}

}  // namespace
}  // namespace gesture
