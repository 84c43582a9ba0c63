// gesturetool render: the SVG contact sheet of small hand-made data files.

#include "render.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "datafile.h"
#include "run_program.h"

namespace gesture {
namespace {

namespace fs = std::filesystem;

struct Outcome : ProgramRun {
  std::string svg;  // the picture written
};

class Render : public testing::Test {
  WorkDir work_;  // each test in a fresh current directory: messages name files as the test gave them

 protected:
  static void put(const std::string& name, const std::vector<Record>& records) {
    const auto b = encode(Header{}, records);
    std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::ssize(b));
  }

  static Outcome run(std::vector<std::string_view> args) {
    RenderOptions o;
    Outcome r;
    if (const std::string e = parse_render_args(args, o); !e.empty()) {
      r.err = e;
      return r;
    }
    std::ostringstream out, err;
    r.status = render(o, out, err), r.out = out.str(), r.err = err.str();
    r.svg = file_contents(o.output);
    return r;
  }

  static std::size_t count(const std::string& s, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
    return n;
  }
};

TEST_F(Render, OneSampleIsDrawnLargeUprightWithColouredStrokesAndStartDots) {
  // 'a' column 2: a stroke of three points 20 wide and 10 high, then a dot.
  put("a.dat", {{'a', {{{{0, 0}}}, {{{50, 60}, {60, 50}, {70, 60}}, {{60, 55}}}}}});
  const Outcome r = run({"a.dat", "--code", "a", "--columns", "2-2", "-o", "a.svg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "wrote a.svg: 1 sample, " + std::to_string(r.svg.size()) + " bytes\n");
  EXPECT_EQ(r.svg.substr(0, 87),
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"450\" height=\"450\" viewBox=\"0 0 450 450\">");
  EXPECT_NE(r.svg.find("<text class=\"t\" x=\"4\" y=\"14\">a.dat: 1 sample</text>\n"), std::string::npos);
  // 384 pixels for 20 units: y grows down the page, as in SVG; the shape is centred vertically.
  const std::string cell =
      "<g><rect x=\"0\" y=\"34\" width=\"400\" height=\"400\"/><text x=\"200\" y=\"446\">a 2</text>"
      "<polyline class=\"s0\" points=\"8.0,330.0 200.0,138.0 392.0,330.0\"/>"
      "<circle class=\"s0\" cx=\"8.0\" cy=\"330.0\" r=\"5.0\"/>"
      "<circle class=\"s1\" cx=\"200.0\" cy=\"234.0\" r=\"5.0\"/></g>\n</svg>\n";
  EXPECT_EQ(r.svg.substr(r.svg.size() - cell.size()), cell);
}

TEST_F(Render, ContactSheetHasRowsOfTwentyCaptionsAndEmptyCells) {
  std::vector<Instance> many(23, {{{0, 0}, {5, 9}}});
  many[21] = {};  // column 22: empty
  put("s.dat", {{'<', many}, {7, {{{{1, 1}}}}}, {233, {{{{1, 1}}}}}});
  const Outcome r = run({"s.dat", "-o", "s.svg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // 25 cells: 20 in the first row, 5 in the second, 100 pixels each plus a caption line.
  EXPECT_NE(r.svg.find("width=\"2000\" height=\"266\""), std::string::npos);
  EXPECT_EQ(count(r.svg, "<g>"), 25u);
  EXPECT_EQ(count(r.svg, "<polyline"), 22u + 8u);  // the legend has a line of each colour
  EXPECT_NE(r.svg.find("<g><rect x=\"100\" y=\"150\" width=\"100\" height=\"100\"/><text x=\"150\" y=\"262\">&lt; 22"
                       "</text><text class=\"e\" x=\"150\" y=\"200\">empty</text></g>\n"),
            std::string::npos);
  EXPECT_NE(r.svg.find(">#7 1</text>"), std::string::npos);
  EXPECT_NE(r.svg.find(">\xC3\xA9 1</text>"), std::string::npos);  // Latin-1 233 as UTF-8
}

TEST_F(Render, ChoicesThatDrawNothingDamageAndTooManySamples) {
  put("s.dat", {{'A', {{{{0, 0}}}, {{{1, 1}}}}}, {'B', {{{{0, 0}}}}}});
  Outcome r = run({"s.dat", "--code", "B", "--columns", "2", "-o", "x.svg"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "gesturetool render: s.dat: no sample of code 66 'B' in columns 2-2; nothing drawn\n");
  EXPECT_FALSE(fs::exists("x.svg"));

  // By number: "65" is code 65, while "6" would be the digit.
  r = run({"s.dat", "--code", "65", "-o", "x.svg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(count(r.svg, "<g>"), 2u);

  // A cut file: the complete records are drawn, the damage reported.
  auto b = encode(Header{}, {{'A', {{{{0, 0}}}, {{{1, 1}}}}}, {'B', {{{{0, 0}}}}}});
  b.resize(b.size() - 3);
  std::ofstream("cut.dat", std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::ssize(b));
  r = run({"cut.dat", "-o", "c.svg"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "gesturetool render: cut.dat: file ends inside stroke 1 of instance 1 of record 2 (code 66 'B') at byte 34\n");
  EXPECT_EQ(count(r.svg, "<g>"), 2u);

  // Too many: as many first columns of each record as fit (the short one leaves room to the
  // others), or the first 2000 of a range given.
  put("big.dat", {{'x', std::vector<Instance>(kMaxCells + 5, {{{0, 0}}})},
                  {'y', std::vector<Instance>(5, {{{0, 0}}})},
                  {'z', std::vector<Instance>(kMaxCells, {{{0, 0}}})}});
  r = run({"big.dat", "-o", "b.svg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "gesturetool render: drew 1999 of 4010 samples (columns 1-997 of each record); choose fewer with --code and "
            "--columns\n");
  EXPECT_EQ(count(r.svg, ">x 997</text>") + count(r.svg, ">y 5</text>") + count(r.svg, ">z 997</text>"), 3u);
  EXPECT_EQ(count(r.svg, "<g>"), 1999u);
  r = run({"big.dat", "--columns", "2-32767", "-o", "b.svg"});
  EXPECT_EQ(r.err, "gesturetool render: drew 2000 of 4007 samples (the first 2000); choose fewer with --code and --columns\n");
  EXPECT_EQ(count(r.svg, "<g>"), static_cast<std::size_t>(kMaxCells));
  EXPECT_NE(r.svg.find(">x 2001</text>"), std::string::npos);

  r = run({"none.dat", "-o", "n.svg"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "gesturetool render: none.dat: No such file or directory\n");
  r = run({"s.dat", "-o", "nodir/n.svg"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "gesturetool render: nodir/n.svg: No such file or directory\n");
}

TEST(RenderArgs, MistakesAreNamed) {
  const struct {
    std::vector<std::string_view> args;
    const char* error;
  } cases[] = {
      {{"-o", "x.svg"}, "no input file"},
      {{"a.dat"}, "no -o OUT.svg"},
      {{"a.dat", "b.dat", "-o", "x.svg"}, "more than one input file"},
      {{"a.dat", "-o", "x.svg", "-o", "y.svg"}, "more than one -o"},
      {{"a.dat", "-o", "x.svg", "--code"}, "--code needs a value"},
      {{"a.dat", "-o", "x.svg", "--code", "AB"}, "--code: expected one character or a code from 0 to 32767, got 'AB'"},
      {{"a.dat", "-o", "x.svg", "--code", "\xE2\x82\xAC"},
       "--code: expected one character or a code from 0 to 32767, got '\xE2\x82\xAC'"},
      {{"a.dat", "-o", "x.svg", "--columns", "5-2"},
       "--columns: expected A-B or N, columns from 1 to 32767 and A <= B, got '5-2'"},
      {{"a.dat", "-o", "x.svg", "--columns", "0"},
       "--columns: expected A-B or N, columns from 1 to 32767 and A <= B, got '0'"},
      {{"a.dat", "-o", "x.svg", "--columns", "1-+3"},
       "--columns: expected A-B or N, columns from 1 to 32767 and A <= B, got '1-+3'"},
      {{"a.dat", "-o", "x.svg", "--size", "3"}, "unknown option '--size'"},
  };
  for (const auto& c : cases) {
    RenderOptions o;
    EXPECT_EQ(parse_render_args(c.args, o), c.error) << c.error;
  }
}

}  // namespace
}  // namespace gesture
