// gesturetool evaluate over writers, end to end: hand-made answers logs of three programs on a
// test file whose sample table names five writers, collected by the built command; every figure
// over writers, every test and every correction checked against values worked by hand.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "answers_log.h"
#include "fixture_writer.h"
#include "six_samples.h"
#include "run_program.h"

namespace gesture {
namespace {

namespace fs = std::filesystem;

// One line of an answers log for the sample of `code` in `column` of `file`, its credit as the
// harness gives it.
std::string answer(const std::string& file, int code, int column, std::vector<int> guesses) {
  guesses.resize(6, -1);
  for (std::size_t k = 1; k < 6; k += 2)
    if (guesses[k] < 0) guesses[k] = 0;
  int weight = 0;
  for (std::size_t k = 0; k < 6 && weight == 0; k += 2)
    if (guesses[k] == code) weight = guesses[k + 1];
  const int sum = guesses[1] + guesses[3] + guesses[5];
  char line[512];
  std::snprintf(line, sizeof line, "%s\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%.6f\n", file.c_str(), code, column, guesses[0],
                guesses[1], guesses[2], guesses[3], guesses[4], guesses[5],
                sum == 0 ? 0.0 : static_cast<double>(weight) / sum);
  return line;
}

// Programs a, b and c trained on train.dat (code 48 only) and tested on t.dat: codes 48 and 49 in
// five columns each, writer k writing column k of both (the fifth named "w5<&>", which the page
// escapes), and two samples of 'x', which the
// programs never visit.
//   a: right on all but 49/5, where 49 is its second guess: per writer 2, 2, 2, 2, 1 of 2.
//   b: right on every 48 and on 49/4, a wrong second guess elsewhere: 1, 1, 1, 2, 1 of 2.
//   c: one guess only, right on 48/2 and 48/4: 0, 1, 0, 1, 0 of 2.
class EvaluateWriters : public testing::Test {
 protected:
  void SetUp() override {
    std::vector<FixtureGesture> five;
    for (int k = 1; k <= 5; ++k) five.push_back(line_gesture(0, 0, k, 1, 3));
    FixtureWriter()
        .record_of(48, five)
        .record_of(49, five)
        .record_of('x', {line_gesture(0, 0, 1, 1, 5), line_gesture(0, 0, 2, 1, 5)})
        .save(d.file("t.dat"));
    save_one_training_sample(d.file("train.dat"));
    std::string table = "code\tcolumn\twriter\tsource\n";
    for (const int code : {48, 49})
      for (int k = 1; k <= 5; ++k)
        table += std::to_string(code) + "\t" + std::to_string(k) + "\tw" + (k == 5 ? "5<&>" : std::to_string(k)) +
                 "\tin.txt\n";
    table += "120\t1\tw1\tin.txt\n120\t2\tw2\tin.txt\n";
    d.write("t.samples.tsv", table);
  }
  ProgramRun run(const std::vector<std::string>& args) { return run_program(GESTURETOOL, d.path(), args); }
  ProgramRun plan(const std::vector<std::string>& more = {}) {
    std::vector<std::string> a = {"evaluate", "train.dat", "t.dat", "-o", "out", "--programs", "a,b,c", "--plan"};
    a.insert(a.end(), more.begin(), more.end());
    return run(a);
  }
  // What `name` left for its job `job` ("a" or "a/fold-1"): its log, status 1 and score line.
  void finished(const std::string& job, const std::string& log) {
    std::vector<AnswerLine> lines;
    ASSERT_EQ(parse_answers(log, lines), "");
    double right = 0;
    for (const AnswerLine& a : lines) right += answer_credit(a);
    d.write("out/" + job + "/answers.tsv", log);
    d.write("out/" + job + "/run.txt", "status 1\nwall_s 2.500\npeak_rss_kb 2048\n");
    d.write("out/" + job + "/stdout.txt",
            "banner\n" + score_text(right, static_cast<double>(lines.size())) + " in 1 seconds (10 chars/sec)\n");
  }
  void all_finished() {
    const std::string t = d.file("t.dat");
    std::string a, b, c;
    for (const int code : {48, 49})
      for (int k = 1; k <= 5; ++k) {
        a += code == 49 && k == 5 ? answer(t, code, k, {48, 100, 49, 100}) : answer(t, code, k, {code, 100});
        b += code == 48 || k == 4 ? answer(t, code, k, {code, 100}) : answer(t, code, k, {48, 100, 50, 10});
        c += code == 48 && k % 2 == 0 ? answer(t, code, k, {code, 100}) : answer(t, code, k, {97 - code, 100});
      }
    finished("a", a), finished("b", b), finished("c", c);
  }
  ProgramRun collect() { return run({"evaluate", "--collect", "out"}); }
  std::string out(const std::string& name) { return file_contents(d.file("out/" + name)); }
  TempDir d;
};

// The tail of each line of a CSV file from its `from`-th field on.
std::string columns_from(const std::string& csv, std::size_t from) {
  std::string s;
  std::size_t at = 0;
  while (at < csv.size()) {
    const std::size_t end = csv.find('\n', at);
    std::size_t field = at;
    for (std::size_t k = 0; k < from; ++k) field = csv.find(',', field) + 1;
    s += csv.substr(field, end - field) + "\n";
    at = end + 1;
  }
  return s;
}

TEST_F(EvaluateWriters, FiguresOverWritersWorkedByHand) {
  ASSERT_EQ(plan().status, 0);
  all_finished();
  const ProgramRun r = collect();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(out("per_writer.csv"),
            "program,fold,writer,samples,credit,top1,top3\n"
            "a,,w1,2,2.000000,1.000000,1.000000\na,,w2,2,2.000000,1.000000,1.000000\n"
            "a,,w3,2,2.000000,1.000000,1.000000\na,,w4,2,2.000000,1.000000,1.000000\n"
            "a,,w5<&>,2,1.500000,0.500000,1.000000\n"
            "b,,w1,2,1.000000,0.500000,0.500000\nb,,w2,2,1.000000,0.500000,0.500000\n"
            "b,,w3,2,1.000000,0.500000,0.500000\nb,,w4,2,2.000000,1.000000,1.000000\n"
            "b,,w5<&>,2,1.000000,0.500000,0.500000\n"
            "c,,w1,2,0.000000,0.000000,0.000000\nc,,w2,2,1.000000,0.500000,0.500000\n"
            "c,,w3,2,0.000000,0.000000,0.000000\nc,,w4,2,1.000000,0.500000,0.500000\n"
            "c,,w5<&>,2,0.000000,0.000000,0.000000\n");
  // The bootstrap's percentiles, worked from the exact distribution of a resample of 5 writers
  // (each far from where the 250th or 9,750th of 10,000 draws could fall elsewhere):
  //   a: (10 - j)/10, j ~ Bin(5, 0.2) draws of w5: P(j >= 4) = 0.0067, P(j >= 3) = 0.058 -> 0.7; P(j = 0) = 0.33 -> 1.
  //   b: (5 + j)/10, j draws of w4: P(j = 0) = 0.33 -> 0.5; P(j <= 3) = 0.9933, P(j <= 2) = 0.942 -> 0.8.
  //   c: k/10, k ~ Bin(5, 0.4) draws of w2 or w4: P(k = 0) = 0.078 -> 0; P(k <= 3) = 0.913, P(k <= 4) = 0.990 -> 0.4.
  // AURC: a's first weights all 100 (its error, 1/10), by margin its one wrong answer (margin 0)
  // below nine right (1): 1/10 * 1/10; b all 100 (4/10), its four wrong at margin 90/110 below six
  // right: 4/10 * 4/10; c one guess of 100 each: its error both ways.
  EXPECT_EQ(columns_from(out("results.csv"), 20),
            "writers,top1_writers_low,top1_writers_high,top3_writers_low,top3_writers_high,aurc_first_weight,"
            "aurc_margin,combines\n"
            "5,0.700000,1.000000,1.000000,1.000000,0.100000,0.010000,\n"
            "5,0.500000,0.800000,0.500000,0.800000,0.400000,0.160000,\n"
            "5,0.000000,0.400000,0.000000,0.400000,0.800000,0.800000,\n");
  // McNemar over samples: a alone right on 3 (p = 2/8), a on 7 against c (2/128), b on 4 against c (2/16);
  // Holm: 3 x 0.015625 = 0.046875, then max(0.046875, 2 x 0.125), then 0.25.
  // Sign flips over writers: a-b differs on 3 writers by 0.5 each (p = 2/8), a-c on all 5 (2/32),
  // b-c on 4 (2/16); Holm: 3 x 0.0625 = 0.1875, then 2 x 0.125, then 0.25.
  // The difference's interval, writers drawn jointly: a-b k/10, k ~ Bin(5, 0.6): P(k = 0) = 0.010,
  // P(k <= 1) = 0.087 -> 0.1, P(k = 5) = 0.078 -> 0.5; a-c (5 + k)/10, k ~ Bin(5, 0.4) -> 0.5 to 0.9;
  // b-c (5 - j)/10, j ~ Bin(5, 0.2) -> 0.2 to 0.5.
  EXPECT_EQ(out("pairwise.csv"),
            "program_a,program_b,samples,a_only,b_only,p_value,p_value_holm,writers,top1_difference,"
            "top1_difference_low,top1_difference_high,writers_p_value,writers_p_value_holm,verdict\n"
            "a,b,10,3,0,0.25,0.25,5,0.300000,0.100000,0.500000,0.25,0.25,not shown to differ\n"
            "a,c,10,7,0,0.015625,0.046875,5,0.700000,0.500000,0.900000,0.0625,0.1875,not shown to differ\n"
            "b,c,10,4,0,0.125,0.25,5,0.400000,0.200000,0.500000,0.125,0.25,not shown to differ\n");
  const std::string summary = r.out.substr(r.out.find("\n10 of 12 test samples"));
  EXPECT_EQ(summary,
            "\n10 of 12 test samples were tested (0, 1); left out: 2 of classes the programs never visit (x)\n"
            "test classes without a training sample: 1\n"
            "one guess only (top-3 is top-1): c\n"
            "\nover writers (5 writers in " + d.file("t.samples.tsv") + "): cluster bootstrap, 10,000 resamples, seed 1\n"
            "program    fold   writers  top-1 (95% interval)     top-3 (95% interval)    \n"
            "a          -            5  90.00% (70.00-100.00)    100.00% (100.00-100.00) \n"
            "b          -            5  60.00% (50.00-80.00)     60.00% (50.00-80.00)    \n"
            "c          -            5  20.00% (0.00-40.00)      20.00% (0.00-40.00)     \n"
            "\npairs over writers: sign-flip test of the writers' top-1 differences, Holm over 3 pairs; \"differ\" "
            "where its corrected p is below 0.05\n"
            "a          b          writers  top-1 a-b (95% interval)     p writers       Holm  p samples       Holm  "
            "verdict\n"
            "a          b                5  +30.00 (+10.00 to +50.00)       0.2500     0.2500     0.2500     0.2500  "
            "not shown to differ\n"
            "a          c                5  +70.00 (+50.00 to +90.00)       0.0625     0.1875     0.0156     0.0469  "
            "not shown to differ\n"
            "b          c                5  +40.00 (+20.00 to +50.00)       0.1250     0.2500     0.1250     0.2500  "
            "not shown to differ\n"
            "\nwrote out/results.csv, results.json, per_class.csv, pairwise.csv, per_writer.csv, reject.csv, report.html\n");
  const nlohmann::json j = nlohmann::json::parse(out("results.json"));
  EXPECT_EQ(j["counted"].dump(),
            R"({"classes_not_visited":["x"],"classes_scored":["0","1"],"classes_without_training":["1"],)"
            R"("left_out":{"not_visited":2,"replaced":0,"without_strokes":0},"one_guess_only":["c"],)"
            R"("test_samples":12,"tested":10})");
  EXPECT_EQ(j["writer_statistics"]["seed"], 1);
  EXPECT_EQ(j["writer_statistics"]["resamples"], 10000);
  EXPECT_EQ(j["writer_statistics"]["by"], "writer");
  EXPECT_EQ(j["results"][0]["top1_writers_interval"].dump(), "[0.7,1.0]");
  EXPECT_EQ(j["pairwise"][1]["writers_p_holm"], 0.1875);
  EXPECT_EQ(j["pairwise"][1]["p_holm"], 0.046875);
  EXPECT_EQ(j["pairwise"][1]["writers_exact"], true);
  EXPECT_EQ(j["friedman"], nullptr);
  const std::string page = out("report.html");
  for (const std::string& part :
       {std::string("<li id=\"tested\">10 of 12 test samples were tested (0, 1).</li>"),
        std::string("<li id=\"one-guess\">c names one class per sample"),
        std::string("<td>a</td><td>c</td><td>5</td><td>+70.00</td><td>+50.00 to +90.00</td><td>0.0625</td>"
                    "<td>0.1875</td><td>0.0156</td><td>0.0469</td><td class=\"same\">not shown to differ</td>"),
        std::string("<tr><td>a</td><td></td><td>10</td><td>5</td><td>90.00%</td><td>"),
        std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"writer-strips\""),
        std::string("<title>w5&lt;&amp;&gt;: 50.00% of 2</title>"),
        std::string("writer's top-1 (%), one point per writer</text>")})
    EXPECT_NE(page.find(part), std::string::npos) << part;
}

// Without a table that matches, every figure is by sample only and the verdicts follow Holm's
// correction of the exact McNemar test: a and c differ (0.046875).
TEST_F(EvaluateWriters, WithoutAMatchingTableTheFiguresAreBySampleOnly) {
  const std::string table = file_contents(d.file("t.samples.tsv"));
  std::string wrong = table;
  wrong.replace(wrong.find("49\t1\t"), 5, "49\t2\t");
  const struct {
    const char* what;
    std::string table, note;
    bool earlier_plan = false;  // its table lines taken out of evaluate.txt
  } cases[] = {
      {"no table", "", "by sample only: no sample table (" + d.file("t.samples.tsv") + ")"},
      {"a table of other samples", wrong,
       "by sample only: the sample table does not match (" + d.file("t.samples.tsv") + ":7: code 49 column 2, where " +
           d.file("t.dat") + " has code 49 column 1)"},
      {"a plan of an earlier gesturetool", table,
       "by sample only: the plan names no sample table (an earlier gesturetool's; plan again)", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(d.file("out"));
    fs::remove(d.file("t.samples.tsv"));
    if (!c.table.empty()) d.write("t.samples.tsv", c.table);
    ASSERT_EQ(plan().status, 0);
    if (c.earlier_plan) {
      const std::string p = out("evaluate.txt");
      ASSERT_NE(p.find("\ntable\t"), std::string::npos);
      d.write("out/evaluate.txt", p.substr(0, p.find("\ntable\t") + 1));
    }
    all_finished();
    const ProgramRun r = collect();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(out("per_writer.csv"), "program,fold,writer,samples,credit,top1,top3\n");
    EXPECT_EQ(columns_from(out("results.csv"), 20),
              "writers,top1_writers_low,top1_writers_high,top3_writers_low,top3_writers_high,aurc_first_weight,"
              "aurc_margin,combines\n,,,,,0.100000,0.010000,\n,,,,,0.400000,0.160000,\n,,,,,0.800000,0.800000,\n");
    EXPECT_EQ(columns_from(out("pairwise.csv"), 6),
              "p_value_holm,writers,top1_difference,top1_difference_low,top1_difference_high,writers_p_value,"
              "writers_p_value_holm,verdict\n"
              "0.25,,0.300000,,,,,not shown to differ\n0.046875,,0.700000,,,,,differ\n"
              "0.25,,0.400000,,,,,not shown to differ\n");
    const std::string summary = r.out.substr(r.out.find("\n" + c.note));
    EXPECT_EQ(summary, "\n" + c.note +
                           "\n\npairs: exact McNemar test, Holm over 3 pairs; \"differ\" where its corrected p is below "
                           "0.05\n"
                           "a          b          top-1 a-b   p samples       Holm  verdict\n"
                           "a          b          +30.00         0.2500     0.2500  not shown to differ\n"
                           "a          c          +70.00         0.0156     0.0469  differ\n"
                           "b          c          +40.00         0.1250     0.2500  not shown to differ\n"
                           "\nwrote out/results.csv, results.json, per_class.csv, pairwise.csv, per_writer.csv, "
                           "reject.csv, report.html\n");
    const std::string page = out("report.html");
    EXPECT_NE(page.find("<p id=\"by-sample\">" + c.note), std::string::npos);
    EXPECT_NE(page.find("<td>a</td><td>c</td><td>+70.00</td><td>0.0156</td><td>0.0469</td><td class=\"differ\">differ"),
              std::string::npos);
    const nlohmann::json j = nlohmann::json::parse(out("results.json"));
    EXPECT_EQ(j["writer_statistics"]["by"], "sample");
    EXPECT_EQ(j["pairwise"][1]["writers_exact"], nullptr);
    EXPECT_EQ(j["pairwise"][1]["differ"], true);
  }
}

// The table is fingerprinted with the data: one that changed, came or went since the plan is
// refused by --collect, as a changed data file is.
TEST_F(EvaluateWriters, ATableChangedSinceThePlanIsRefused) {
  const std::string table = file_contents(d.file("t.samples.tsv"));
  const std::string t = d.file("t.samples.tsv");
  const struct {
    const char* what;
    bool planned_with;
    std::string now, error;
  } cases[] = {
      {"another writer", true, table.substr(0, table.size() - 10) + "w9\tin.txt\n",
       t + ": changed since the plan (its SHA-256 differs)"},
      {"cut", true, table.substr(0, 40), t + ": changed since the plan (" + std::to_string(table.size()) +
                                             " bytes then, 40 now)"},
      {"gone", true, "", t + ": No such file or directory"},
      {"come", false, table, t + ": changed since the plan (there was none then)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(d.file("out"));
    fs::remove(t);
    if (c.planned_with) d.write("t.samples.tsv", table);
    ASSERT_EQ(plan().status, 0);
    all_finished();
    fs::remove(t);
    if (!c.now.empty()) d.write("t.samples.tsv", c.now);
    const ProgramRun r = collect();
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "gesturetool evaluate: " + c.error + "\n");
    EXPECT_FALSE(fs::exists(d.file("out/results.csv")));
  }
}

// A FIFO or a directory where the table would be is refused when the plan is made, before any
// job, and never waited on.
TEST_F(EvaluateWriters, ATableThatIsNotARegularFileStopsThePlan) {
  for (const char* what : {"fifo", "directory"}) {
    SCOPED_TRACE(what);
    fs::remove(d.file("t.samples.tsv"));
    if (std::string(what) == "fifo")
      ASSERT_EQ(mkfifo(d.file("t.samples.tsv").c_str(), 0600), 0);
    else
      fs::create_directory(d.file("t.samples.tsv"));
    const ProgramRun r = plan();
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "gesturetool evaluate: " + d.file("t.samples.tsv") + ": not a regular file\n");
    EXPECT_FALSE(fs::exists(d.file("out")));
  }
}

// Over three folds of two writers each: a ranks 1, 1, 2; b 2, 2.5, 1; c 3, 2.5, 3 (b and c tie on
// fold 2). Mean ranks 4/3, 11/6, 17/6; chi-square before the tie correction
// 12 x 3 / (3 x 4) x ((16 + 30.25 + 72.25)/9 - 12) = 3.5, the correction 1 - (2^3 - 2)/(3 x 3 x 8)
// = 11/12, so chi-square = 42/11 = 3.818182 and p = exp(-21/11) = 0.148215 (two degrees of
// freedom); CD = 2.343 x sqrt(3 x 4 / (6 x 3)) = 1.913051. The pooled rows: a 5/6, b 4/6, c 1/6.
TEST_F(EvaluateWriters, FoldsGiveFriedmanAndThePooledFigure) {
  for (int f = 1; f <= 3; ++f) {
    const std::string name = "f" + std::to_string(f);
    FixtureWriter().record_of(48, {line_gesture(0, 0, f, 1, 3), line_gesture(0, 0, f, 2, 3)}).save(d.file(name + ".dat"));
    d.write(name + ".samples.tsv", "code\tcolumn\twriter\tsource\n48\t1\tw" + std::to_string(2 * f - 1) +
                                       "\tin.txt\n48\t2\tw" + std::to_string(2 * f) + "\tin.txt\n");
  }
  ASSERT_EQ(run({"evaluate", "--folds", "f1.dat", "f2.dat", "f3.dat", "-o", "out", "--programs", "a,b,c", "--plan"})
                .status,
            0);
  // How many of each fold's two samples each program gets right.
  const int right[3][3] = {{2, 2, 1}, {1, 1, 2}, {0, 1, 0}};
  const char* programs[] = {"a", "b", "c"};
  for (int p = 0; p < 3; ++p)
    for (int f = 1; f <= 3; ++f) {
      const std::string file = d.file("f" + std::to_string(f) + ".dat");
      std::string log;
      for (int k = 1; k <= 2; ++k) log += answer(file, 48, k, {k <= right[p][f - 1] ? 48 : 49, 100});
      finished(std::string(programs[p]) + "/fold-" + std::to_string(f), log);
    }
  const ProgramRun r = collect();
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json j = nlohmann::json::parse(out("results.json"));
  EXPECT_EQ(j["friedman"].dump(),
            R"({"chi_square":3.818182,"critical_difference":1.913051,"folds":3,"mean_ranks":[1.333333,1.833333,2.833333],)"
            R"("p":0.148215,"programs":["a","b","c"]})");
  EXPECT_NE(r.out.find("\nover folds (Friedman, 3 folds, rank 1 the best): chi-square 3.818, p 0.1482; mean ranks a "
                       "1.33, b 1.83, c 2.83; Nemenyi critical difference 1.913\n"),
            std::string::npos)
      << r.out;
  // The two named as such, in the columns of the folds' rows.
  for (const char* row : {"\na          3            2 50.00% (9.45-90.55)  ", "\na          mean         6 83.33% sd 28.87  ",
                          "\na          pooled       6 83.33% (43.65-96.99) ",
                          "\nfolds: \"mean\" is the mean of the folds' figures (sd: their spread), \"pooled\" all folds' "
                          "samples together\n"})
    EXPECT_NE(r.out.find(row), std::string::npos) << row;
  const std::string csv = out("results.csv");
  for (const char* row : {"\na,mean,6,5.000000,0.833333,,,0.288675,", "\na,pooled,6,5.000000,0.833333,0.436497,0.969947,,",
                          "\nc,pooled,6,1.000000,0.166667,"})
    EXPECT_NE(csv.find(row), std::string::npos) << row << csv;
  EXPECT_NE(out("report.html").find("<figure id=\"cd-diagram\"><svg"), std::string::npos);
  EXPECT_NE(out("per_writer.csv").find("\na,3,w5,1,1.000000,1.000000,1.000000\na,3,w6,1,0.000000,0.000000,0.000000\n"),
            std::string::npos);
}

}  // namespace
}  // namespace gesture
