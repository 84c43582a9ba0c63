// gesturetool report on small answers logs written by hand in the harness's layout.

#include "report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "run_program.h"

namespace gesture {
namespace {

namespace fs = std::filesystem;

class Report : public testing::Test {
 protected:
  std::string path(const std::string& name) const { return dir_.file(name); }
  void put(const std::string& name, const std::string& text) const {
    std::ofstream(path(name), std::ios::binary) << text;
  }

 private:
  TempDir dir_;
};

// file, code, column, g1, w1, g2, w2, g3, w3, credit
const char* const kLog =
    "f.dat\t65\t1\t65\t9\t66\t3\t-1\t0\t0.750000\n"         // right, with 9 of the 12
    "f.dat\t65\t2\t66\t9\t65\t1\t-1\t0\t0.100000\n"         // second guess: 1 of 10, in the top 3
    "f.dat\t65\t3\t66\t5\t67\t1\t-1\t0\t0.000000\n"         // wrong
    "f.dat\t66\t1\t-1\t0\t-1\t0\t-1\t0\t0.000000\n"         // no guess at all
    "my\tf.dat\t66\t2\t66\t1\t-1\t0\t-1\t0\t1.000000\n";    // a tab in the file name

TEST_F(Report, AccuracyPerClassAndConfusionsFromTheLog) {
  put("a.tsv", kLog);
  std::ostringstream out, err;
  EXPECT_EQ(report_answers(path("a.tsv"), path("m.svg"), out, err), 0);
  EXPECT_EQ(err.str(), "");
  const std::string svg = file_contents(path("m.svg"));
  EXPECT_EQ(out.str(), path("a.tsv") +
                           ": 5 samples of 2 classes\n"
                           "credit:                   37.00%\n"
                           "top-1 accuracy:           40.00%\n"
                           "top-3 accuracy:           60.00%\n"
                           "\n"
                           "class       samples   credit    top-1    top-3\n"
                           "65 'A'            3   28.33%   33.33%   66.67%\n"
                           "66 'B'            2   50.00%   50.00%   50.00%\n"
                           "\n"
                           "most confused (class, first guess, samples, share of the class):\n"
                           "  65 'A'     as 66 'B'            2   66.67%\n"
                           "  66 'B'     as none              1   50.00%\n"
                           "\n"
                           "wrote " +
                           path("m.svg") + ": confusion matrix of 2 classes, " + std::to_string(svg.size()) +
                           " bytes\n");
  // Two rows, columns A, B and "none" last; one cell per (class, first guess) seen, the shade
  // after the square root of its share of the row.
  EXPECT_EQ(svg.substr(0, 5), "<svg ");
  EXPECT_NE(svg.find(">none</text>"), std::string::npos);
  EXPECT_NE(svg.find("<rect x=\"80\" y=\"84\" width=\"16\" height=\"16\" fill=\"rgb(71,91,193)\"><title>65 'A' as 66 "
                     "'B': 2 (66.7%)</title></rect>"),
            std::string::npos);
  EXPECT_NE(svg.find("<rect x=\"96\" y=\"100\" width=\"16\" height=\"16\""), std::string::npos);  // B as none
  std::size_t rects = 0;
  for (std::size_t p = svg.find("<rect"); p != std::string::npos; p = svg.find("<rect", p + 1)) ++rects;
  EXPECT_EQ(rects, 4u);
}

// A log cut at any byte is read whole only where a line ends; anywhere else the cut line is named.
// corrtest answers code 0 with weight 0 where it has no prototype of the sample's stroke count;
// that, like a guess left at -1, is no guess: never a class "0" in the table or the picture.
TEST_F(Report, AGuessOfCode0Or1WithWeight0IsNone) {
  put("a.tsv",
      "f.dat\t65\t1\t0\t0\t0\t0\t0\t0\t0.000000\n"
      "f.dat\t65\t2\t-1\t0\t-1\t0\t-1\t0\t0.000000\n"
      "f.dat\t66\t1\t66\t5\t0\t0\t-1\t0\t1.000000\n");
  std::ostringstream out, err;
  EXPECT_EQ(report_answers(path("a.tsv"), path("m.svg"), out, err), 0);
  EXPECT_EQ(err.str(), "");
  EXPECT_NE(out.str().find("\n  65 'A'     as none              2  100.00%\n"), std::string::npos) << out.str();
  const std::string svg = file_contents(path("m.svg"));
  std::vector<std::string> columns;
  for (std::size_t at = svg.find("rotate(-90)\">"); at != std::string::npos; at = svg.find("rotate(-90)\">", at + 1)) {
    const std::size_t begin = at + 13;
    columns.push_back(svg.substr(begin, svg.find('<', begin) - begin));
  }
  EXPECT_EQ(columns, (std::vector<std::string>{"65 'A'", "66 'B'", "none"}));
}

TEST_F(Report, LogCutAtEveryLengthIsReadOnlyAtLineEnds) {
  const std::string log = kLog;
  for (std::size_t length = 1; length < log.size(); ++length) {
    put("cut.tsv", log.substr(0, length));
    std::ostringstream out, err;
    const int status = report_answers(path("cut.tsv"), "", out, err);
    const std::string head = log.substr(0, length);
    const long long line = std::count(head.begin(), head.end(), '\n') + (head.back() == '\n' ? 0 : 1);
    if (head.back() == '\n') {
      EXPECT_EQ(status, 0) << length << err.str();
    } else {
      EXPECT_EQ(status, 2) << length;
      EXPECT_EQ(err.str().rfind("gesturetool report: " + path("cut.tsv") + ": line " + std::to_string(line) + ": ", 0),
                0u)
          << length << ": " << err.str();
    }
  }
  put("cut.tsv", log.substr(0, log.size() - 2));  // a "0" of the last credit gone: the line end tells
  std::ostringstream out, err;
  EXPECT_EQ(report_answers(path("cut.tsv"), "", out, err), 2);
  EXPECT_EQ(err.str(), "gesturetool report: " + path("cut.tsv") + ": line 5: cut short (no line end)\n");
}

TEST_F(Report, MalformedLogsAreNamedWithTheirLine) {
  const struct {
    const char* second_line;
    const char* error;
  } cases[] = {
      {"f.dat\t65\t1\n", ": line 2: expected 10 fields separated by tabs, got 3\n"},
      {"\n", ": line 2: expected 10 fields separated by tabs, got 1\n"},
      {"f.dat\tA\t1\t65\t9\t66\t1\t-1\t0\t1\n", ": line 2: code: expected a 16-bit integer, got 'A'\n"},
      {"f.dat\t65\t1\t65\t99999\t66\t1\t-1\t0\t1\n", ": line 2: w1: expected a 16-bit integer, got '99999'\n"},
      {"f.dat\t65\t1\t65\t9\t66\t1\t-1\t0\t1.5\n", ": line 2: credit 1.5 where the weights give 0.900000\n"},
      {"f.dat\t65\t1\t65\t9\t66\t1\t-1\t0\t0.9\n", ": line 2: credit 0.9 where the weights give 0.900000\n"},
      {"f.dat\t65\t1\t65\t9\t66\t1\t-1\t0\tnan\n", ": line 2: credit: expected a number, got 'nan'\n"},
  };
  for (const auto& c : cases) {
    put("bad.tsv", std::string("f.dat\t65\t1\t65\t9\t66\t1\t-1\t0\t0.900000\n") + c.second_line);
    std::ostringstream out, err;
    EXPECT_EQ(report_answers(path("bad.tsv"), path("m.svg"), out, err), 2) << c.error;
    EXPECT_EQ(err.str(), "gesturetool report: " + path("bad.tsv") + c.error);
    EXPECT_EQ(out.str(), "");
    EXPECT_FALSE(fs::exists(path("m.svg")));
  }
  put("empty.tsv", "");
  const struct {
    std::string file, svg, error;
  } files[] = {
      {path("empty.tsv"), "", "gesturetool report: " + path("empty.tsv") + ": no answers\n"},
      {path("none.tsv"), "", "gesturetool report: " + path("none.tsv") + ": No such file or directory\n"},
  };
  for (const auto& f : files) {
    std::ostringstream out, err;
    EXPECT_EQ(report_answers(f.file, f.svg, out, err), 2);
    EXPECT_EQ(err.str(), f.error);
  }
  put("a.tsv", kLog);
  std::ostringstream out, err;
  EXPECT_EQ(report_answers(path("a.tsv"), path("nodir/m.svg"), out, err), 2);
  EXPECT_EQ(err.str(), "gesturetool report: " + path("nodir/m.svg") + ": No such file or directory\n");
}

}  // namespace
}  // namespace gesture
