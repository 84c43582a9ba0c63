// report.html end to end: evaluate --collect on answers logs written by hand, so that every cell
// of a heat map, every sample the page embeds and every status it shows follows from them.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "fixture_writer.h"
#include "six_samples.h"
#include "run_program.h"

namespace gesture {
namespace {

// Programs `a` and `b` planned on t.dat, whose codes 48 and 49 have three samples each, with a
// sample table naming their writers; the answers logs' lines name t.dat as `T`.
class ReportPage : public testing::Test {
 protected:
  void SetUp() override {
    save_six_samples(d.file("t.dat"));
    d.write("t.samples.tsv", "code\tcolumn\twriter\tsource\n48\t1\t" + kPlanted + "\ts\n48\t2\tw2\ts\n48\t3\tw3\ts\n" +
                                 "49\t1\tw1\ts\n49\t2\tw2\ts\n49\t3\tw3\ts\n");
    save_one_training_sample(d.file("train.dat"));
    const ProgramRun p = run({"evaluate", "train.dat", "t.dat", "-o", "out", "--programs", "a,b", "--plan"});
    ASSERT_EQ(p.status, 0) << p.err;
  }
  ProgramRun run(const std::vector<std::string>& args) { return run_program(GESTURETOOL, d.path(), args); }
  void finished(const std::string& name, const std::string& log, const std::string& score) {
    std::string text = log;
    for (std::size_t at; (at = text.find("T\t")) != std::string::npos;) text.replace(at, 1, d.file("t.dat"));
    d.write("out/" + name + "/answers.tsv", text);
    d.write("out/" + name + "/run.txt", "status 1\nwall_s 2.500\npeak_rss_kb 2048\n");
    d.write("out/" + name + "/stdout.txt", "banner\nScore: " + score + " in 1 seconds (6 chars/sec)\n");
  }
  std::string page() { return file_contents(d.file("out/report.html")); }
  // A writer with markup, the end of a script block and a line separator (U+2028) in it.
  const std::string kPlanted = "</script><b>x</b>\xe2\x80\xa8<!--";
  TempDir d;
};

// a: right on samples 1-4, 49 as 0 on 5 and 6; b: right on 1 and 5, no guess on 2, 0 as 1 on 3,
// 1 as 0 on 4 and 6.
const std::string kLogA =
    "T\t48\t1\t48\t100\t-1\t0\t-1\t0\t1.000000\nT\t48\t2\t48\t100\t-1\t0\t-1\t0\t1.000000\n"
    "T\t48\t3\t48\t100\t-1\t0\t-1\t0\t1.000000\nT\t49\t1\t49\t100\t-1\t0\t-1\t0\t1.000000\n"
    "T\t49\t2\t48\t100\t-1\t0\t-1\t0\t0.000000\nT\t49\t3\t48\t60\t49\t40\t-1\t0\t0.400000\n";
const std::string kLogB =
    "T\t48\t1\t48\t100\t-1\t0\t-1\t0\t1.000000\nT\t48\t2\t0\t0\t0\t0\t0\t0\t0.000000\n"
    "T\t48\t3\t49\t100\t-1\t0\t-1\t0\t0.000000\nT\t49\t1\t48\t100\t-1\t0\t-1\t0\t0.000000\n"
    "T\t49\t2\t49\t100\t-1\t0\t-1\t0\t1.000000\nT\t49\t3\t48\t100\t-1\t0\t-1\t0\t0.000000\n";

// The cells of a heat map: "true/guess tabindex: title | count text".
std::vector<std::string> cells(const std::string& page, const std::string& program) {
  const std::size_t from = page.find("<svg class=\"heat\" id=\"heat-" + program + "\"");
  if (from == std::string::npos) return {};
  const std::string svg = page.substr(from, page.find("</svg>", from) - from);
  const std::regex cell(
      "<rect class=\"cell[^\"]*\" [^>]* data-t=\"(-?\\d+)\" data-g=\"(-?\\d+)\" tabindex=\"(0|-1)\" role=\"button\" "
      "aria-label=\"[^\"]*\"><title>([^<]*)</title></rect>\n(<text class=\"n[^\"]*\"[^>]*>(\\d+)</text>)?");
  std::vector<std::string> out;
  for (std::sregex_iterator it(svg.begin(), svg.end(), cell), end; it != end; ++it)
    out.push_back((*it)[1].str() + "/" + (*it)[2].str() + " " + (*it)[3].str() + ": " + (*it)[4].str() + " | " +
                  (*it)[6].str());
  return out;
}

TEST_F(ReportPage, HeatMapCellsAreTheCountsOfTheLogsWorkedByHand) {
  finished("a", kLogA, "4/6 = 73.3%");
  finished("b", kLogB, "2/6 = 33.3%");
  const ProgramRun r = run({"evaluate", "--collect", "out"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string p = page();
  EXPECT_EQ(cells(p, "a"), (std::vector<std::string>{
                               "48/48 0: true 0, first guess 0: 3 of 3 (100.0%) | 3",
                               "49/48 -1: true 1, first guess 0: 2 of 3 (66.7%) | 2",
                               "49/49 -1: true 1, first guess 1: 1 of 3 (33.3%) | 1",
                           }));
  // No guess is the last column, and named so in the column's label too; the first cell is the
  // map's stop for Tab.
  EXPECT_EQ(cells(p, "b"), (std::vector<std::string>{
                               "48/48 0: true 0, first guess 0: 1 of 3 (33.3%) | 1",
                               "48/49 -1: true 0, first guess 1: 1 of 3 (33.3%) | 1",
                               "48/-1 -1: true 0, first guess no guess: 1 of 3 (33.3%) | 1",
                               "49/48 -1: true 1, first guess 0: 2 of 3 (66.7%) | 2",
                               "49/49 -1: true 1, first guess 1: 1 of 3 (33.3%) | 1",
                           }));
  EXPECT_NE(p.find(">no guess</text>"), std::string::npos);
  EXPECT_EQ(p.find(">none<"), std::string::npos);
  EXPECT_EQ(p.find("guess none"), std::string::npos);
  // Per class, top-1 with its Wilson interval: 3 of 3 -> 43.85-100.00, 1 of 3 -> 6.15-79.23.
  EXPECT_NE(p.find("<tr><td>0</td><td>100.00% (43.85-100.00) of 3</td><td>33.33% (6.15-79.23) of 3</td></tr>\n"
                   "<tr><td>1</td><td>33.33% (6.15-79.23) of 3</td><td>33.33% (6.15-79.23) of 3</td></tr>\n"),
            std::string::npos);
  EXPECT_EQ(p.find("pictures drawn"), std::string::npos);
}

// The page data: each sample once, in the order first met, with its writer; each program's first
// guesses; each contact sheet by confusion, the most frequent first, then by code and guess.
TEST_F(ReportPage, EmbedsEachTestSampleOnceWithItsGuessesAndWriter) {
  finished("a", kLogA, "4/6 = 73.3%");
  finished("b", kLogB, "2/6 = 33.3%");
  ASSERT_EQ(run({"evaluate", "--collect", "out"}).status, 0);
  const std::string p = page();
  const std::string head = "<script type=\"application/json\" id=\"page-data\">";
  const std::size_t from = p.find(head) + head.size();
  ASSERT_GE(from, head.size());
  const std::string text = p.substr(from, p.find("</script>", from) - from);
  // Safe inside its script block: no markup and no raw line separator.
  EXPECT_EQ(text.find('<'), std::string::npos);
  EXPECT_EQ(text.find("\xe2\x80\xa8"), std::string::npos);
  const nlohmann::json data = nlohmann::json::parse(text);
  EXPECT_EQ(data["programs"], nlohmann::json::parse(R"(["a", "b"])"));
  EXPECT_EQ(data["files"], nlohmann::json::array({d.file("t.dat")}));
  EXPECT_EQ(data["writers"], nlohmann::json::array({kPlanted, "w2", "w3", "w1"}));
  // file, code, column, writer, strokes scaled to 200 units: (0,0) (1,1) (2,2) doubles to 200;
  // (0,0) (1,2) (2,4) halves; (0,0) to (0,3) by thirds.
  EXPECT_EQ(data["samples"], nlohmann::json::parse(R"([
      [0, 48, 1, 0, [[0, 0, 100, 100, 200, 200]]], [0, 48, 2, 1, [[0, 0, 50, 100, 100, 200]]],
      [0, 48, 3, 2, [[0, 0, 100, 50, 200, 100]]], [0, 49, 1, 3, [[0, 0, 0, 67, 0, 133, 0, 200]]],
      [0, 49, 2, 1, [[0, 0, 67, 0, 133, 0, 200, 0]]], [0, 49, 3, 2, [[0, 0, 22, 67, 44, 133, 67, 200]]]])"));
  EXPECT_EQ(data["guesses"], nlohmann::json::parse("[[48, 48, 48, 49, 48, 48], [48, -1, 49, 48, 49, 48]]"));
  EXPECT_EQ(data["sheets"], nlohmann::json::parse(R"([
      {"pairs": [[49, 48, 2, [4, 5]]], "more_pairs": 0, "more_samples": 0},
      {"pairs": [[49, 48, 2, [3, 5]], [48, -1, 1, [1]], [48, 49, 1, [2]]], "more_pairs": 0, "more_samples": 0}])"));
  EXPECT_EQ(data["chars"], nlohmann::json::parse(R"({"-1": "no guess", "48": "0", "49": "1"})"));
  // The markup of the writer never reaches the page as markup.
  EXPECT_EQ(p.find("<b>"), std::string::npos);
}

// A sample table that does not match its data file: no writer, and the page says why.
TEST_F(ReportPage, ASampleTableThatDoesNotMatchIsNamedAndNoWriterShown) {
  d.write("t.samples.tsv", "code\tcolumn\twriter\tsource\n48\t1\tw1\ts\n");
  // Planned again: the plan holds the table's fingerprint.
  const ProgramRun planned = run({"evaluate", "train.dat", "t.dat", "-o", "out", "--programs", "a,b", "--plan", "--force"});
  ASSERT_EQ(planned.status, 0) << planned.err;
  finished("a", kLogA, "4/6 = 73.3%");
  finished("b", kLogB, "2/6 = 33.3%");
  ASSERT_EQ(run({"evaluate", "--collect", "out"}).status, 0);
  const std::string p = page();
  EXPECT_NE(p.find("<p id=\"writers-note\" class=\"err\">writers not shown: " + d.file("t.samples.tsv") +
                   ": 1 samples, where " + d.file("t.dat") + " has 6</p>"),
            std::string::npos)
      << p.substr(p.find("writers"), 300);
  EXPECT_NE(p.find("\"writers\":[]"), std::string::npos);
}

// The status in words on the page and in the summary, a number in results.json, as it was in
// results.csv.
TEST_F(ReportPage, StatusIsOkOrTheFailureInWords) {
  const struct {
    const char* run;
    std::string words;
  } cases[] = {
      {"status 2\n", "failed (exit status 2)"},
      {"status 139\n", "killed by signal 11 (SIGSEGV)"},
      {"status 127\n", "not found or could not start (exit status 127)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    finished("a", kLogA, "4/6 = 73.3%");
    d.write("out/b/run.txt", std::string(c.run) + "wall_s 1.000\npeak_rss_kb 1024\n");
    d.write("out/b/stderr.txt", "b: gone\n");
    const ProgramRun r = run({"evaluate", "--collect", "out"});
    ASSERT_EQ(r.status, 1) << r.err;
    const std::string status = std::string(c.run).substr(7, std::string(c.run).size() - 8);
    EXPECT_NE(r.out.find("       2.0  ok\nb "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("       1.0  " + c.words + ": b: gone\n"), std::string::npos) << r.out;
    const std::string p = page();
    EXPECT_NE(p.find("<td>2.0</td><td>ok</td></tr>"), std::string::npos);
    EXPECT_NE(p.find("<td>1.0</td><td>" + c.words + "<br><span class=\"err\">b: gone</span></td></tr>"),
              std::string::npos);
    const nlohmann::json j = nlohmann::json::parse(file_contents(d.file("out/results.json")));
    EXPECT_TRUE(j["results"][0]["fold"].is_null());  // no folds
    EXPECT_EQ(j["results"][0]["status"], 1);
    EXPECT_EQ(j["results"][0]["outcome"], "ok");
    EXPECT_EQ(j["results"][1]["status"], std::stoi(status));
    EXPECT_EQ(j["results"][1]["outcome"], c.words);
    EXPECT_NE(file_contents(d.file("out/results.csv")).find(",1024," + status + ",,b: gone,"), std::string::npos);
  }
}

}  // namespace
}  // namespace gesture
