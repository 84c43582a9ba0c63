// gesturetool evaluate --merge end to end: classes merged at scoring time, on answers logs worked
// by hand (a plan collected) and on the programs' own runs, whose logs the merge leaves alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <sstream>
#include <tuple>

#include "datafile.h"
#include "fixture_writer.h"
#include "six_samples.h"
#include "run_program.h"
#include "synth.h"

namespace gesture {
namespace {

namespace fs = std::filesystem;

// A plan of program `a` tested on t.dat: the digit 0 (48) and the letter O (79) twice each and
// the digit 1 (49) twice; the log's lines name t.dat as `T`.
class EvaluateMerge : public testing::Test {
 protected:
  void SetUp() override {
    FixtureWriter()
        .record_of(48, {line_gesture(0, 0, 1, 1, 3), line_gesture(0, 0, 1, 2, 3)})
        .record_of(49, {line_gesture(0, 0, 0, 1, 4), line_gesture(0, 0, 1, 0, 4)})
        .record_of(79, {line_gesture(0, 0, 2, 1, 3), line_gesture(0, 0, 1, 3, 4)})
        .save(d.file("t.dat"));
    save_one_training_sample(d.file("train.dat"));
  }
  ProgramRun run(const std::vector<std::string>& args) { return run_program(GESTURETOOL, d.path(), args); }
  std::string log() const {
    std::string text = kLog;
    for (std::size_t at; (at = text.find("T\t")) != std::string::npos;) text.replace(at, 1, d.file("t.dat"));
    return text;
  }
  // What `a` left: its log, exit status 1 and its score line.
  void finished() {
    d.write("out/a/answers.tsv", log());
    d.write("out/a/run.txt", "status 1\nwall_s 2.500\npeak_rss_kb 2048\n");
    d.write("out/a/stdout.txt", "banner\nScore: 1/6 = 23.3% in 1 seconds (6 chars/sec)\n");
  }
  // 0 col 1: 0, right either way. 0 col 2: O, right only merged. O col 1: 0 (60) then O (40):
  // top-3 only, credit 0.4; merged right, credit 0.6. O col 2: 1 (100) then 0 (50): wrong; merged
  // top-3, credit 50/150. 1 col 1: O, wrong either way. 1 col 2: no guess.
  static constexpr const char* kLog =
      "T\t48\t1\t48\t100\t-1\t0\t-1\t0\t1.000000\nT\t48\t2\t79\t100\t-1\t0\t-1\t0\t0.000000\n"
      "T\t49\t1\t79\t100\t-1\t0\t-1\t0\t0.000000\nT\t49\t2\t0\t0\t0\t0\t0\t0\t0.000000\n"
      "T\t79\t1\t48\t60\t79\t40\t-1\t0\t0.400000\nT\t79\t2\t49\t100\t48\t50\t-1\t0\t0.000000\n";
  TempDir d;
};

// Plain: top-1 1/6, top-3 2/6, credit 1.4. Merged 0=O: top-1 3/6, top-3 4/6, credit
// 1 + 1 + 0.6 + 1/3 = 2.933333 ("Score: 3/6 = 48.9%"). Wilson at 95%: 1/6 -> 0.030053-0.563503,
// 2/6 -> 0.096771-0.700007, 3/6 -> 0.187616-0.812384, 4/6 -> 0.299993-0.903229.
// AURC, from the most confident group down: plain, by first weight the four at 100 (three wrong),
// 60, no guess: 4/6*3/4 + 1/6*4/5 + 1/6*5/6 = 0.772222; by margin the three at 1 (two wrong), 1/3,
// 0.2, no guess: 3/6*2/3 + 1/6*3/4 + 1/6*4/5 + 1/6*5/6 = 0.730556. Merged, the same groups with
// 0 col 2 and O col 1 right: 4/6*2/4 + 1/6*2/5 + 1/6*3/6 = 0.483333 and
// 3/6*1/3 + 1/6*2/4 + 1/6*2/5 + 1/6*3/6 = 0.4.
TEST_F(EvaluateMerge, MergedRowsOfALogWorkedByHandBesideThePlainOnes) {
  const ProgramRun p =
      run({"evaluate", "train.dat", "t.dat", "-o", "out", "--programs", "a", "--merge", "0=O", "--plan"});
  ASSERT_EQ(p.status, 0) << p.err;
  EXPECT_EQ(p.err, "");
  const std::string plan = file_contents(d.file("out/evaluate.txt"));
  EXPECT_NE(plan.find("\nmerge\t48=79\n"), std::string::npos) << plan;
  finished();
  const ProgramRun r = run({"evaluate", "--collect", "out"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(file_contents(d.file("out/results.csv")),
            "program,fold,samples,credit,top1,top1_low,top1_high,top1_sd,top3,top3_low,top3_high,top3_sd,"
            "chars_per_sec,train_s,test_s,wall_s,peak_rss_kb,status,score,error,writers,top1_writers_low,"
            "top1_writers_high,top3_writers_low,top3_writers_high,aurc_first_weight,aurc_margin,combines\n"
            "a,,6,1.400000,0.166667,0.030053,0.563503,,0.333333,0.096771,0.700007,,6.0,1.500,1.000,2.500,2048,1,"
            "Score: 1/6 = 23.3% in 1 seconds (6 chars/sec),,,,,,,0.772222,0.730556,\n"
            "a (merged 0=O),,6,2.933333,0.500000,0.187616,0.812384,,0.666667,0.299993,0.903229,,6.0,1.500,1.000,"
            "2.500,2048,1,Score: 3/6 = 48.9%,,,,,,,0.483333,0.400000,\n");
  const std::string json = file_contents(d.file("out/results.json"));
  EXPECT_NE(json.find("{\"program\": \"a (merged 0=O)\", \"fold\": null, \"status\": 1, \"samples\": 6, "
                      "\"credit\": 2.933333, \"top1\": 0.500000, \"top1_interval\": [0.187616, 0.812384]"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"pairwise\": [\n  ],\n"), std::string::npos) << json;
  EXPECT_EQ(json.substr(json.rfind("\"merges\"")), "\"merges\": [{\"a\": \"0\", \"b\": \"O\", \"codes\": [48, 79]}]\n}\n");
  // Per class stays as the program answered: 0 1/2, 1 0/2, O 0/2.
  EXPECT_EQ(file_contents(d.file("out/per_class.csv")),
            "program,code,character,samples,top1,top3\na,48,0,2,0.500000,0.500000\na,49,1,2,0.000000,0.000000\n"
            "a,79,O,2,0.000000,0.500000\n");
  EXPECT_NE(
      r.out.find("\na              -            6 16.67% (3.01-56.35)    33.33% (9.68-70.00)             6      1.5"
                 "      1.0       2.0  ok\n"
                 "a (merged 0=O) -            6 50.00% (18.76-81.24)   66.67% (30.00-90.32)            6      1.5"
                 "      1.0       2.0  ok\n"),
      std::string::npos)
      << r.out;
  EXPECT_NE(file_contents(d.file("out/report.html"))
                .find("<p id=\"merges\">Classes merged in scoring: 0 with O. A guess of either counts as right for a "
                      "sample of either; the rows named &quot;PROGRAM (merged 0=O)&quot; give these figures"),
            std::string::npos);
  EXPECT_EQ(file_contents(d.file("out/a/answers.tsv")), log());
}

// Without --merge the page and results.json say so, and no row is added.
TEST_F(EvaluateMerge, NoMergeIsSaid) {
  ASSERT_EQ(run({"evaluate", "train.dat", "t.dat", "-o", "out", "--programs", "a", "--plan"}).status, 0);
  EXPECT_EQ(file_contents(d.file("out/evaluate.txt")).find("merge"), std::string::npos);
  finished();
  ASSERT_EQ(run({"evaluate", "--collect", "out"}).status, 0);
  const std::string csv = file_contents(d.file("out/results.csv"));
  EXPECT_EQ(csv.find("merged"), std::string::npos) << csv;
  EXPECT_NE(file_contents(d.file("out/results.json")).find("\"merges\": []\n}\n"), std::string::npos);
  EXPECT_NE(
      file_contents(d.file("out/report.html")).find("<p id=\"merges\">Every class is scored as itself (no merge).</p>"),
      std::string::npos);
}

TEST_F(EvaluateMerge, AMergeThatCannotBeUsedStopsBeforeAnyJob) {
  const struct {
    std::string value, error;
  } cases[] = {
      {"0", "--merge: expected A=B entries joined by ',', got '0'"},
      {"0=", "--merge: expected A=B entries joined by ',', got '0='"},
      {"=O", "--merge: expected A=B entries joined by ',', got '=O'"},
      {"0=O,", "--merge: expected A=B entries joined by ',', got ''"},
      {"0=OO", "--merge: 0=OO: each side must be one character of code 1 to 255, or that code in decimal"},
      {"0=256", "--merge: 0=256: each side must be one character of code 1 to 255, or that code in decimal"},
      {"0=\xc4\x80", "--merge: 0=\xc4\x80: each side must be one character of code 1 to 255, or that code in decimal"},
      {"48=0", "--merge: 48=0 merges a class with itself"},  // code 48 is the digit 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const ProgramRun r =
        run({"evaluate", "train.dat", "t.dat", "-o", "out", "--programs", "a", "--merge", c.value, "--plan"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), "gesturetool evaluate: " + c.error + "\n");
    EXPECT_FALSE(fs::exists(d.file("out")));
  }
  ASSERT_EQ(run({"evaluate", "train.dat", "t.dat", "-o", "out", "--programs", "a", "--plan"}).status, 0);
  const ProgramRun r = run({"evaluate", "--collect", "out", "--merge", "0=O"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
            "gesturetool evaluate: --collect takes no --merge (the plan names the merges)\n");
}

// A side the version 1.1 programs never visit is warned of; codes and characters name the same
// classes; the plan's line read back is checked.
TEST_F(EvaluateMerge, UnvisitedSidesAreWarnedOfAndThePlanLineIsChecked) {
  const ProgramRun r =
      run({"evaluate", "train.dat", "t.dat", "-o", "out", "--programs", "a", "--merge", "111=O,1=z", "--plan"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "gesturetool evaluate: warning: --merge o=O: the version 1.1 programs never visit 'o' (codes 47-57, "
            "64-90 and 94-110 only)\n"
            "gesturetool evaluate: warning: --merge 1=z: the version 1.1 programs never visit 'z' (codes 47-57, "
            "64-90 and 94-110 only)\n");
  const std::string plan = file_contents(d.file("out/evaluate.txt"));
  const std::string line = "merge\t111=79,49=122\n";
  ASSERT_NE(plan.find("\n" + line), std::string::npos) << plan;
  finished();
  const int at =
      static_cast<int>(std::count(plan.begin(), plan.begin() + static_cast<std::ptrdiff_t>(plan.find(line)), '\n')) + 1;
  const struct {
    std::string line;
    int damaged;  // the line named
  } cases[] = {
      {"merge\t1111=79,49=122\n", at},  // a code beyond 255
      {line + line, at + 1},            // a second merge line
      {"merge\t111=079,49=122\n", at},  // not as the plan writes it
      {"merge\t111=111\n", at},         // a class with itself
      {"merge\t111=79,\n", at},         // an entry left empty
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::string edited = plan;
    d.write("out/evaluate.txt", edited.replace(edited.find(line), line.size(), c.line));
    const ProgramRun collected = run({"evaluate", "--collect", "out"});
    EXPECT_EQ(collected.status, 2);
    EXPECT_EQ(collected.err, "gesturetool evaluate: out/evaluate.txt:" + std::to_string(c.damaged) + ": damaged\n");
    EXPECT_FALSE(fs::exists(d.file("out/results.csv")));
  }
}

// The programs' own runs: every answers log and every plain figure is the same with --merge.
TEST(EvaluateMergeRun, TheProgramsAnswersAndPlainFiguresDoNotChange) {
  TempDir tmp;
  for (const auto& [name, writers, seed] : {std::tuple{"train.dat", 6, 1}, {"test.dat", 3, 2}})
    ASSERT_EQ(write_file(tmp.file(name), encode(Header{}, synthesize(writers, static_cast<std::uint64_t>(seed)))), "");
  auto evaluate = [&](const std::string& out, std::vector<std::string> more) {
    std::vector<std::string> a = {"evaluate", "train.dat", "test.dat", "-o", out, "-j", "2"};
    a.insert(a.end(), more.begin(), more.end());
    return run_program(GESTURETOOL, tmp.path(), a);
  };
  ASSERT_EQ(evaluate("plain", {}).status, 0);
  const ProgramRun r = evaluate("merged", {"--merge", "0=O,1=I"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The columns up to top3_sd: the figures, not the times.
  auto figures = [](const std::string& csv, bool merged) {
    std::istringstream in(csv);
    std::string out;
    for (std::string line; std::getline(in, line);) {
      if ((line.find(" (merged 0=O 1=I)") != std::string::npos) != merged) continue;
      std::size_t at = 0;
      for (int k = 0; k < 12 && at != std::string::npos; ++k) at = line.find(',', at + 1);
      out += line.substr(0, at) + "\n";
    }
    return out;
  };
  const std::string plain = file_contents(tmp.file("plain/results.csv")),
                    merged = file_contents(tmp.file("merged/results.csv"));
  EXPECT_EQ(figures(merged, false), figures(plain, false));
  for (const std::string p : {"corrtest", "meantest", "shapetest", "codetest", "codetest2"}) {
    SCOPED_TRACE(p);
    EXPECT_EQ(file_contents(tmp.file("merged/" + p + "/answers.tsv")),
              file_contents(tmp.file("plain/" + p + "/answers.tsv")));
    EXPECT_NE(merged.find("\n" + p + ",,165,"), std::string::npos);
    EXPECT_NE(merged.find("\n" + p + " (merged 0=O 1=I),,165,"), std::string::npos);
  }
}

}  // namespace
}  // namespace gesture
