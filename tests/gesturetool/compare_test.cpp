// What every evaluation writes beside its tables (answers.csv, confusion_PROGRAM.csv, the
// manifest in results.json), two evaluations compared sample by sample (gesturetool compare,
// evaluate --baseline), and gesturetool table, end to end on the built command.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>

#include "datafile.h"
#include "fixture_writer.h"
#include "six_samples.h"
#include "run_program.h"
#include "synth.h"

namespace gesture {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A line of an answers log whose first guess is g1 with weight 100 (a code 0 with weight 0 for
// "no guess"); the test file named `T`.
std::string answer(int code, int column, int g1) {
  // For example answer(48, 2, 48) gives T, 48, 2, 48, 100, -1, 0, -1, 0, 1.000000, separated by
  // tabs. With g1 = -1 the guess and the six fields after it become zeros, and the credit is
  // 0.000000 because -1 equals no code. finished() counts right answers by this last field, so its
  // format must stay as it is.
  const bool none = g1 < 0;
  return "T\t" + std::to_string(code) + "\t" + std::to_string(column) + "\t" + std::to_string(none ? 0 : g1) + "\t" +
         (none ? "0" : "100") + "\t" + (none ? "0\t0\t0\t0" : "-1\t0\t-1\t0") + "\t" +
         (g1 == code ? "1.000000" : "0.000000") + "\n";
}

// First guesses of the six samples in the harness's order (48/1-3, 49/1-3) as a log.
std::string log_of(std::vector<int> guesses) {
  std::string s;
  // Sample k has code 48 for k below 3 and 49 from there on, and column k % 3 + 1: k = 4 is 49/2.
  // guesses is indexed without a check, so a caller must give six values, -1 standing for no
  // guess.
  for (std::size_t k = 0; k < 6; ++k) s += answer(k < 3 ? 48 : 49, static_cast<int>(k % 3) + 1, guesses[k]);
  return s;
}

// Planned evaluations of programs that are not run: their answers logs are written by the test
// and collected, so that every figure follows from them.
class Planned : public testing::Test {
 protected:
  // The two test files share the name t.dat in different directories. compare pairs samples by
  // file name, code and column, so the same name lets the two runs meet although their paths
  // differ. The directory new has to exist before its file is saved.
  void SetUp() override {
    save_six_samples(d.file("t.dat"));
    fs::create_directories(d.file("new"));
    save_six_samples(d.file("new/t.dat"), true);
    save_one_training_sample(d.file("train.dat"));
  }
  ProgramRun run(const std::vector<std::string>& args) { return run_program(GESTURETOOL, d.path(), args); }
  // Lays out an evaluation without running its programs; finished() then supplies their output. It
  // returns void because ASSERT_EQ needs that, and a failed assertion leaves this function but not
  // the test that called it.
  void plan(const std::string& test, const std::string& out, const std::string& programs) {
    const ProgramRun p = run({"evaluate", "train.dat", test, "-o", out, "--programs", programs, "--plan"});
    ASSERT_EQ(p.status, 0) << p.err;
  }
  // What program `name` left in `out`, tested on `test`: its log, exit status 1, its score line.
  void finished(const std::string& out, const std::string& test, const std::string& name, const std::string& log) {
    std::string text = log;
    // Puts the real path in place of each T. The search starts from the beginning every time and
    // ends because the paths used here do not themselves end in a capital T before the tab. The
    // log must name the file with its full path, as answers.csv is expected to.
    for (std::size_t at; (at = text.find("T\t")) != std::string::npos;) text.replace(at, 1, d.file(test));
    int right = 0;
    // Counts the lines with full credit, so the score line always agrees with the log. For the
    // guesses 48, 48, 48, 49, 48, 48 four lines are right and the text becomes "Score: 4/6 =
    // 66.7%". The ++at steps past a match, or the same one would be found again.
    for (std::size_t at = 0; (at = text.find("\t1.000000\n", at)) != std::string::npos; ++at) ++right;
    char score[64];
    std::snprintf(score, sizeof score, "Score: %d/6 = %.1f%%", right, 100.0 * right / 6);
    d.write(out + "/" + name + "/answers.tsv", text);
    // Status 1 is how these programs end after a complete run, so --collect takes the program as
    // finished.
    d.write(out + "/" + name + "/run.txt", "status 1\nwall_s 2.500\npeak_rss_kb 2048\n");
    d.write(out + "/" + name + "/stdout.txt", std::string("banner\n") + score + " in 1 seconds (6 chars/sec)\n");
  }
  // The old run: a and b on t.dat; the new: a, b and c on new/t.dat, whose 49/3 is another sample.
  void two_runs(const std::vector<std::string>& collect_new = {"evaluate", "--collect", "out2"}) {
    // Both runs are built in full before any comparison. On the five shared samples a is right on
    // 48/1-3 and 49/1 in the old run, 4 of 5, and on 48/3 and 49/2 in the new one, 2 of 5. Its
    // right answer on 49/3 in the new run must not count, since that sample has other ink.
    plan("t.dat", "out", "a,b");
    finished("out", "t.dat", "a", log_of({48, 48, 48, 49, 48, 48}));
    finished("out", "t.dat", "b", log_of({48, -1, 49, 48, 49, 48}));
    ASSERT_EQ(run({"evaluate", "--collect", "out"}).status, 0);
    plan("new/t.dat", "out2", "a,b,c");
    finished("out2", "new/t.dat", "a", log_of({49, 49, 48, 48, 49, 49}));
    finished("out2", "new/t.dat", "b", log_of({48, -1, -1, 48, 49, 48}));
    finished("out2", "new/t.dat", "c", log_of({48, 48, 48, 48, 48, 48}));
    // The command that collects the new run is a parameter, so that the baseline test can add
    // --baseline to it. The old run has been collected by then, as a comparison needs its
    // answers.csv.
    const ProgramRun r = run(collect_new);
    ASSERT_EQ(r.status, 0) << r.err;
    collected = r.out;
  }
  std::string sha256_of(const std::string& path) {
    // An independent program computes the checksum, so the expectation does not rest on the tool's
    // own code. Its output starts with the 64 hex digits, and a relative path is resolved in the
    // test's directory.
    const ProgramRun r = run_program("/usr/bin/sha256sum", d.path(), {path});
    return r.out.substr(0, 64);
  }
  TempDir d;
  // What the last collection in two_runs() printed, kept for the baseline test. It stays empty if
  // an assertion there failed.
  std::string collected;
};

TEST_F(Planned, AnswersAndConfusionTablesOfTwoLogsWorkedByHand) {
  plan("t.dat", "out", "a,b");
  finished("out", "t.dat", "a", log_of({48, 48, 48, 49, 48, 48}));
  finished("out", "t.dat", "b", log_of({48, -1, 49, 48, 49, 48}));
  const ProgramRun r = run({"evaluate", "--collect", "out"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The last field, each sample's ink checksum: 64 hex digits, one of its own per sample.
  std::string answers = file_contents(d.file("out/answers.csv"));
  static const std::regex sha(",([0-9a-f]{64})\n");
  std::set<std::string> inks;
  // The pattern needs 64 hex digits between a comma and a line end, so the heading line does not
  // match. A set of six different values shows that no two samples share a checksum.
  for (std::sregex_iterator it(answers.begin(), answers.end(), sha), end; it != end; ++it) inks.insert((*it)[1]);
  EXPECT_EQ(inks.size(), 6u);
  // The digests cannot be worked out by hand, so each is replaced by H before the whole table is
  // compared.
  answers = std::regex_replace(answers, sha, ",H\n");
  const std::string t = d.file("t.dat");
  EXPECT_EQ(answers, "file,column,code,character,a_guess,a_weight,b_guess,b_weight,sample_sha256\n" +
                         t + ",1,48,0,48,100,48,100,H\n" + t + ",2,48,0,48,100,,0,H\n" + t + ",3,48,0,48,100,49,100,H\n" +
                         t + ",1,49,1,49,100,48,100,H\n" + t + ",2,49,1,48,100,49,100,H\n" + t + ",3,49,1,48,100,48,100,H\n");
  // Rows are the true codes, columns the guesses. Program a answers 48/1-3 with 48, giving 3, 0,
  // 0, and 49/1-3 with 49, 48, 48, giving 2, 1, 0. Program b leaves 48/2 without a guess, which
  // lands in the last column, so each row still adds up to its 3 samples.
  EXPECT_EQ(file_contents(d.file("out/confusion_a.csv")),
            "code,character,samples,48,49,no_guess\n48,0,3,3,0,0\n49,1,3,2,1,0\n");
  EXPECT_EQ(file_contents(d.file("out/confusion_b.csv")),
            "code,character,samples,48,49,no_guess\n48,0,3,1,1,1\n49,1,3,2,1,0\n");
  // Its own files: --force replaces the evaluation, these with it.
  const ProgramRun again = run({"evaluate", "train.dat", "t.dat", "-o", "out", "--programs", "a,b", "--plan", "--force"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_FALSE(fs::exists(d.file("out/answers.csv")));
}

// Shared samples 48/1-3, 49/1-2 (49/3 was replaced). a: right on 4 of 5, then on 2: right to
// wrong 3, wrong to right 1, p = 2 (1 + 4) / 16 = 0.625; on 48 2 and 0, p = 2 / 4; on 49 1 and 1,
// p = 1. b: 48/3 went from a wrong guess to none; c is in the new run only.
const std::string kChanges =
    "program,file,code,character,column,change,old_guess,new_guess\n"
    "a,NEW,48,0,1,right to wrong,48,49\n"
    "a,NEW,48,0,2,right to wrong,48,49\n"
    "a,NEW,49,1,1,right to wrong,49,48\n"
    "a,NEW,49,1,2,wrong to right,48,49\n"
    "b,NEW,48,0,3,wrong to another wrong,49,\n"
    ",OLD,49,1,3,only in old,,\n"
    ",NEW,49,1,3,only in new,,\n";
// Figures cover the shared samples only, 3 of code 48 and 2 of code 49, so the rows of a program
// add up to its "all" row: for a, right to wrong is 2 + 1 = 3. A move from one wrong answer to
// another has its own column and leaves top-1 as it was. There is no row for c, which the old run
// lacks.
const std::string kCompare =
    "program,code,character,samples,old_top1,new_top1,change,right_to_wrong,wrong_to_right,wrong_to_another_wrong,"
    "p_value\n"
    "a,all,,5,0.800000,0.400000,-0.400000,3,1,0,0.625\n"
    "a,48,0,3,1.000000,0.333333,-0.666667,2,0,0,0.5\n"
    "a,49,1,2,0.500000,0.500000,0.000000,1,1,0,1\n"
    "b,all,,5,0.400000,0.400000,0.000000,0,0,1,1\n"
    "b,48,0,3,0.333333,0.333333,0.000000,0,0,1,1\n"
    "b,49,1,2,0.500000,0.500000,0.000000,0,0,0,1\n";

std::string with_files(std::string s, const std::string& old_file, const std::string& new_file) {
  // OLD and NEW stand for the paths of the temporary directory, which are known only when the test
  // runs. The commas around them keep the "old" and "new" of other fields untouched. The paths are
  // used as regex_replace formats, where a dollar sign has a meaning, so they must not contain
  // one.
  s = std::regex_replace(s, std::regex(",OLD,"), "," + old_file + ",");
  return std::regex_replace(s, std::regex(",NEW,"), "," + new_file + ",");
}

TEST_F(Planned, CompareWorkedByHand) {
  two_runs();
  // Answers and samples are matched by hand here: the printed text shows the characters 0 and 1
  // for codes 48 and 49, and t.dat without its directory, while changes.csv keeps codes and full
  // paths. The one difference left for the last section is the checksum of the test data, since
  // both runs share their training file.
  const ProgramRun r = run({"compare", "out", "out2", "-o", "cmp"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string changes = with_files(kChanges, d.file("t.dat"), d.file("new/t.dat"));
  EXPECT_EQ(file_contents(d.file("cmp/changes.csv")), changes);
  EXPECT_EQ(file_contents(d.file("cmp/compare.csv")), kCompare);
  EXPECT_EQ(r.out,
            "compared out (old) with out2 (new): 5 samples in both, 1 only in old, 1 only in new (1 replaced: the same "
            "file name, code and column, other ink)\n"
            "programs of one run only: c (only in out2)\n"
            "program     samples old top-1 new top-1   change  right>wrong  wrong>right  wrong>wrong          p\n"
            "a                 5    80.00%    40.00%  -40.00%            3            1            0      0.625\n"
            "b                 5    40.00%    40.00%   +0.00%            0            0            1          1\n"
            "answers changed:\n"
            "  a t.dat column 1 0: right to wrong (0 -> 1)\n"
            "  a t.dat column 2 0: right to wrong (0 -> 1)\n"
            "  a t.dat column 1 1: right to wrong (1 -> 0)\n"
            "  a t.dat column 2 1: wrong to right (0 -> 1)\n"
            "  b t.dat column 3 0: wrong to another wrong (1 -> no guess)\n"
            "samples of one run only:\n"
            "  t.dat column 3 1: only in old\n"
            "  t.dat column 3 1: only in new\n"
            "the runs also differ in:\n"
            "  data file 2 (\"test\") SHA-256: \"" + sha256_of("t.dat") + "\" -> \"" + sha256_of("new/t.dat") + "\"\n"
            "wrote cmp/changes.csv, compare.csv, compare.html\n");
  const std::string page = file_contents(d.file("cmp/compare.html"));
  EXPECT_NE(page.find("<img id=\"changes-a\""), std::string::npos);
  EXPECT_NE(page.find("<li>t.dat column 3 1: only in new</li>"), std::string::npos);
  // Again: its own files replaced. A directory holding anything else is left alone.
  EXPECT_EQ(run({"compare", "out", "out2", "-o", "cmp"}).status, 0);
  fs::create_directories(d.file("mine"));
  d.write("mine/notes.txt", "mine");
  const ProgramRun refused = run({"compare", "out", "out2", "-o", "mine"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err, "gesturetool compare: mine/notes.txt: not made by gesturetool compare; nothing written\n");
  EXPECT_EQ(refused.out, "");
  EXPECT_FALSE(fs::exists(d.file("mine/changes.csv")));
  // t.dat is a data file and not a directory, so it has no answers.csv. The message repeats the
  // path as it was typed.
  const ProgramRun none = run({"compare", "out", "t.dat"});
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.err, "gesturetool compare: t.dat: no answers.csv (not an evaluation, or one made before runs could "
                      "be compared)\n");
}

TEST_F(Planned, BaselineWritesTheComparisonIntoTheNewEvaluation) {
  // Collects out2 and compares it with out in one command. The tables must equal those of a
  // separate compare, so both tests share kChanges and kCompare. The page differs: the changes
  // become a section of report.html beside the manifest, instead of a compare.html.
  two_runs({"evaluate", "--collect", "out2", "--baseline", "out"});
  EXPECT_EQ(file_contents(d.file("out2/changes.csv")), with_files(kChanges, d.file("t.dat"), d.file("new/t.dat")));
  EXPECT_EQ(file_contents(d.file("out2/compare.csv")), kCompare);
  EXPECT_NE(collected.find("\ncompared out (old) with out2 (new): 5 samples in both"), std::string::npos) << collected;
  EXPECT_NE(collected.find("changes.csv, compare.csv, report.html\n"), std::string::npos) << collected;
  const std::string page = file_contents(d.file("out2/report.html"));
  EXPECT_NE(page.find("<h2 id=\"changes\">Changes from out</h2>"), std::string::npos);
  EXPECT_NE(page.find("<h2 id=\"manifest\">"), std::string::npos);
  // A baseline that is no evaluation stops the run before anything is written.
  const ProgramRun bad = run({"evaluate", "--collect", "out2", "--baseline", "new"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err, "gesturetool evaluate: --baseline new: no answers.csv (not an evaluation, or one made before "
                     "runs could be compared)\n");
}

// The real programs on synthetic data.
class Runs : public testing::Test {
 protected:
  // write_file returns an empty string on success and the error text otherwise, so a failed
  // assertion shows the reason. Training data has 6 writers from seed 1 and test data 3 writers
  // from seed 2. With 55 codes the test file holds 165 samples.
  void SetUp() override {
    ASSERT_EQ(write_file(d.file("train.dat"), encode(Header{}, synthesize(6, 1))), "");
    ASSERT_EQ(write_file(d.file("test.dat"), encode(Header{}, synthesize(3, 2))), "");
  }
  ProgramRun run(const std::vector<std::string>& args) { return run_program(GESTURETOOL, d.path(), args); }
  ProgramRun evaluate(const std::string& test, const std::string& out) {
    return run({"evaluate", d.file("train.dat"), d.file(test), "-o", out, "-j", "2"});
  }
  TempDir d;
};

TEST_F(Runs, ReplacedSamplesAreAllThatCompareLists) {
  // The first 20 samples the harness visits (by code, then column) drawn by other writers.
  std::vector<Record> test = synthesize(3, 2), others = synthesize(3, 9);
  std::vector<std::pair<int, int>> replaced;  // code, column
  // Sorts indices and not the records, because the file has to keep its record order while the
  // expected rows follow the harness, which goes by code.
  std::vector<std::size_t> order(test.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return test[a].code < test[b].code; });
  for (const std::size_t k : order)
    for (std::size_t c = 0; c < test[k].instances.size() && replaced.size() < 20; ++c) {
      test[k].instances[c] = others[k].instances[c];
      replaced.emplace_back(test[k].code, static_cast<int>(c) + 1);
    }
  fs::create_directories(d.file("other"));
  ASSERT_EQ(write_file(d.file("other/test.dat"), encode(Header{}, test)), "");
  ASSERT_EQ(evaluate("test.dat", "old").status, 0);
  // The replaced file has the same name, test.dat, in another directory. Under a different name
  // its samples would not be paired with the old ones at all.
  const ProgramRun e = evaluate("other/test.dat", "new");
  ASSERT_EQ(e.status, 0) << e.err;
  const ProgramRun r = run({"compare", "old", "new", "-o", "cmp"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string expected = "program,file,code,character,column,change,old_guess,new_guess\n";
  // Samples of one run only are listed by run, first those of the old file and then those of the
  // new, 40 rows in all. Program and both guesses are empty, since no answers are compared for
  // them.
  for (const auto& [file, kind] : {std::pair{d.file("test.dat"), "only in old"}, {d.file("other/test.dat"), "only in new"}})
    for (const auto& [code, column] : replaced)
      expected += "," + file + "," + std::to_string(code) + "," + std::string(1, static_cast<char>(code)) + "," +
                  std::to_string(column) + "," + kind + ",,\n";
  EXPECT_EQ(file_contents(d.file("cmp/changes.csv")), expected);
  // 165 - 20 = 145 samples stay shared. Both runs train on the same file, so the answers on these
  // must be equal: a sample's answer may not depend on which other samples are tested with it.
  EXPECT_NE(r.out.find(": 145 samples in both, 20 only in old, 20 only in new (20 replaced: the same file name, code and "
                          "column, other ink)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("no answer changed\n"), std::string::npos) << r.out;
}

// What varies between two runs of one build on one data set: the times and what they give.
json without_times(json j) {
  // Works on a copy, so the caller's value is unchanged. The score goes too, because the program's
  // score line also tells the seconds taken and the characters per second. What is left has to be
  // equal between the two runs, so a new field that varies with time must be added here.
  for (json& row : j["results"])
    for (const char* f : {"chars_per_sec", "train_s", "test_s", "wall_s", "peak_rss_kb", "score"}) row.erase(f);
  j["manifest"].erase("started"), j["manifest"].erase("ended");
  return j;
}

TEST_F(Runs, TwoRunsOfOneBuildAndDataDifferInNothingButTimes) {
  fs::create_directories(d.file("one")), fs::create_directories(d.file("two"));
  // The same words in two directories.
  ASSERT_EQ(run_program(GESTURETOOL, d.file("one"), {"evaluate", d.file("train.dat"), d.file("test.dat"), "-o", "out"}).status, 0);
  // The output directory is given as the relative name out, and the manifest records the command
  // line. Starting the tool in two directories keeps the words equal; two different -o names would
  // make the manifests differ.
  ASSERT_EQ(run_program(GESTURETOOL, d.file("two"), {"evaluate", d.file("train.dat"), d.file("test.dat"), "-o", "out"}).status, 0);
  const json a = json::parse(file_contents(d.file("one/out/results.json")));
  const json b = json::parse(file_contents(d.file("two/out/results.json")));
  EXPECT_EQ(without_times(a), without_times(b));
  // The tables hold no times, so they are compared byte for byte, without the filtering that
  // results.json needs.
  for (const char* f : {"answers.csv", "per_class.csv", "pairwise.csv", "confusion_corrtest.csv"})
    EXPECT_EQ(file_contents(d.file(std::string("one/out/") + f)), file_contents(d.file(std::string("two/out/") + f))) << f;
  const ProgramRun r = run({"compare", "one/out", "two/out"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(": 165 samples in both, 0 only in old, 0 only in new\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nno answer changed\nthe runs differ in nothing else but their times\n"), std::string::npos)
      << r.out;
}

TEST_F(Runs, ManifestChecksumsAreThoseOfTheFiles) {
  // The name ties this table to test.dat. A heading without rows is enough, since just its
  // checksum is looked at. train.dat gets no table, so its entry must be null.
  d.write("test.samples.tsv", "code\tcolumn\twriter\tsource\n");
  const ProgramRun r = evaluate("test.dat", "out");
  ASSERT_EQ(r.status, 0) << r.err;
  const json m = json::parse(file_contents(d.file("out/results.json")))["manifest"];
  // Asks the system's sha256sum and not the tool's own code, so an error in the tool's checksum
  // cannot confirm itself.
  auto sha256sum = [&](const std::string& path) { return run_program("/usr/bin/sha256sum", d.path(), {path}).out.substr(0, 64); };
  ASSERT_EQ(m["data"].size(), 2u);
  for (const json& f : m["data"]) {
    const std::string path = f["path"];
    EXPECT_EQ(f["sha256"], sha256sum(path)) << path;
    EXPECT_EQ(f["size"], fs::file_size(path)) << path;
  }
  EXPECT_EQ(m["data"][0]["role"], "train");
  EXPECT_EQ(m["data"][0]["sample_table"], nullptr);
  EXPECT_EQ(m["data"][1]["sample_table"]["sha256"], sha256sum(d.file("test.samples.tsv")));
  ASSERT_EQ(m["programs"].size(), 5u);
  for (const json& p : m["programs"]) EXPECT_EQ(p["sha256"], sha256sum(p["path"])) << p["name"];
  // A list of plain strings becomes a JSON array, one element per argument with the program's path
  // first. The order must be that of evaluate() in the fixture, so a change to its options has to
  // be repeated here.
  EXPECT_EQ(m["command_line"], json({GESTURETOOL, "evaluate", d.file("train.dat"), d.file("test.dat"), "-o", "out", "-j", "2"}));
  EXPECT_EQ(m["handbench"]["version"], "1.0.0");
  EXPECT_TRUE(std::regex_match(m["handbench"]["commit"].get<std::string>(), std::regex("unknown|[0-9a-f]{40}(-modified)?")));
  // This flag keeps the compiler from fusing a multiplication and an addition into one rounding,
  // which could change results between machines.
  EXPECT_NE(m["build"]["flags"].get<std::string>().find("-ffp-contract=off"), std::string::npos);
  EXPECT_GT(m["machine"]["cores"].get<int>(), 0);
  static const std::regex utc("20[0-9]{2}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z");
  EXPECT_TRUE(std::regex_match(m["started"].get<std::string>(), utc));
  // Comparing the texts is enough: the format has a fixed width, runs from year to second and is
  // in UTC, so the order of the strings is the order in time. Equal values are allowed, as the
  // times have whole seconds.
  EXPECT_LE(m["started"].get<std::string>(), m["ended"].get<std::string>());
  EXPECT_NE(file_contents(d.file("out/report.html")).find(m["programs"][0]["sha256"].get<std::string>()),
            std::string::npos);
}

// Two hand-made results tables: a test with its interval, folds with their mean, a failed program,
// and names that LaTeX and Markdown must escape.
class Table : public testing::Test {
 protected:
  void SetUp() override {
    // The rows below must have these 20 fields, many of them empty. In the failed program's row
    // the top-1 fields are empty, the status is 2 and the error text is quoted because it contains
    // a comma.
    const std::string head = "program,fold,samples,credit,top1,top1_low,top1_high,top1_sd,top3,top3_low,top3_high,"
                             "top3_sd,chars_per_sec,train_s,test_s,wall_s,peak_rss_kb,status,score,error\n";
    for (const char* dir : {"set_1 & 2%", "folds"}) fs::create_directories(d.file(dir));
    d.write("set_1 & 2%/results.csv",
            head + "corrtest,,100,94.0,0.940000,0.875000,0.972500,,,,,,1,1,1,1,1,1,s,\n"
                   "x_y,,100,0,,,,,,,,,,,,,,2,,\"failed, badly\"\n");
    // Two folds and their summary row. The mean of 0.9 and 0.8 is 0.85, and with a deviation of
    // 0.05 on each side the standard deviation is sqrt(2 * 0.0025 / 1) = 0.070711. The table must
    // take the mean row and pass over the two single folds.
    d.write("folds/results.csv", head + "corrtest,1,50,1,0.900000,0.8,0.95,,,,,,1,1,1,1,1,1,s,\n"
                                        "corrtest,2,50,1,0.800000,0.7,0.9,,,,,,1,1,1,1,1,1,s,\n"
                                        "corrtest,mean,100,2,0.850000,,,0.070711,,,,,1,1,1,1,1,1,,\n");
  }
  ProgramRun run(const std::vector<std::string>& args) { return run_program(GESTURETOOL, d.path(), args); }
  TempDir d;
};

TEST_F(Table, EachFormatOfTwoResultsTables) {
  // Each directory is a column and each program a row. CSV copies the fractions as they stand,
  // while the other formats turn them into percent with two decimals: 0.875000 becomes 87.50. A
  // test shows its interval, folds show their sd. The program x_y failed in one directory and is
  // missing from the other, and both give empty cells. The rows must stay in this order, since the
  // files are compared by index below.
  const struct {
    const char* format;
    std::string table;
  } cases[] = {
      {"csv",
       "program,set_1 & 2%_top1,set_1 & 2%_top1_low,set_1 & 2%_top1_high,set_1 & 2%_top1_sd,folds_top1,folds_top1_low,"
       "folds_top1_high,folds_top1_sd\n"
       "corrtest,0.940000,0.875000,0.972500,,0.850000,,,0.070711\n"
       "x_y,,,,,,,,\n"},
      {"markdown",
       "| program | set\\_1 & 2% | folds |\n|---|---:|---:|\n"
       "| corrtest | 94.00 (87.50-97.25) | 85.00 sd 7.07 |\n"
       "| x\\_y |  |  |\n\n"
       "Top-1 accuracy in percent with its 95% Wilson interval (over folds: the mean and its standard deviation).\n"},
      {"latex",
       "% Top-1 accuracy in percent with its 95% Wilson interval (over folds: mean and sd).\n"
       "\\begin{tabular}{lrr}\n\\hline\nprogram & set\\_1 \\& 2\\% & folds \\\\\n\\hline\n"
       "corrtest & 94.00 (87.50--97.25) & 85.00 sd 7.07 \\\\\n"
       "x\\_y &  &  \\\\\n\\hline\n\\end{tabular}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const ProgramRun r = run({"table", "set_1 & 2%", "folds", "--format", c.format});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.table);
    EXPECT_EQ(r.err, "");
  }
  // Without --format, -o adds the three endings to its base name. The files must hold the same
  // text as the printed tables. No rank line appears, because x_y has no figure and just one
  // program is left to compare.
  const ProgramRun all = run({"table", "set_1 & 2%", "folds", "-o", "t"});
  EXPECT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(all.out, "wrote t.csv, t.md, t.tex\n");
  EXPECT_EQ(file_contents(d.file("t.csv")), cases[0].table);
  EXPECT_EQ(file_contents(d.file("t.md")), cases[1].table);
  EXPECT_EQ(file_contents(d.file("t.tex")), cases[2].table);
}

// Over several evaluations the programs are ranked per evaluation (worked by hand: a and b swap
// first and second place, c is third in both): mean ranks 1.5, 1.5 and 3; chi-square
// 12·2/(3·4)·(1.5² + 1.5² + 3²) − 3·2·4 = 3, p = exp(−3/2) with 2 degrees of freedom, CD = 2.343 ·
// sqrt(3·4/(6·2)). A program without a figure in every evaluation is left out of the ranks.
TEST_F(Table, OverSeveralEvaluationsTheProgramsAreRankedByFriedman) {
  const std::string head = "program,fold,samples,credit,top1,top1_low,top1_high,top1_sd,top3,top3_low,top3_high,"
                           "top3_sd,chars_per_sec,train_s,test_s,wall_s,peak_rss_kb,status,score,error\n";
  // Fills in the program and its top-1 figure and keeps the other fields the same, so the ranks
  // follow from top1 alone.
  auto row = [](const char* program, const char* top1) {
    return std::string(program) + ",,10,1," + top1 + ",0.1,0.99,,,,,,1,1,1,1,1,1,s,\n";
  };
  fs::create_directories(d.file("p1"));
  fs::create_directories(d.file("p2"));
  // x is in the first evaluation only, with the best figure of all. Were it ranked there, a, b and
  // c would move to 2, 3 and 4, so the mean ranks expected below also show that it was left out.
  d.write("p1/results.csv", head + row("a", "0.900000") + row("b", "0.800000") + row("c", "0.700000") +
                                row("x", "0.990000"));
  d.write("p2/results.csv", head + row("a", "0.800000") + row("b", "0.900000") + row("c", "0.700000"));
  const ProgramRun r = run({"table", "p1", "p2", "-o", "t"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Here 12 * 2 / (3 * 4) is 2, the squared mean ranks add up to 13.5, and 2 * 13.5 - 24 = 3. The
  // root in the critical difference is sqrt(12 / 12) = 1, so the factor 2.343 appears unchanged.
  EXPECT_EQ(r.out,
            "wrote t.csv, t.md, t.tex, t.cd.svg\n"
            "Friedman over 2 evaluations of 3 programs: chi-square 3.000000, p 0.223130; mean ranks a 1.50, b 1.50, "
            "c 3.00; Nemenyi critical difference 2.343000; programs without a figure in every evaluation left out\n");
  const std::string svg = file_contents(d.file("t.cd.svg"));
  EXPECT_TRUE(svg.starts_with("<svg")) << svg;
  for (const char* name : {">a 1.50<", ">b 1.50<", ">c 3.00<"}) EXPECT_NE(svg.find(name), std::string::npos) << name;
  // The diagram, like the ranks, must not show the program left out. The closing space in the text
  // keeps it to a label made of name and rank.
  EXPECT_EQ(svg.find(">x "), std::string::npos);
  // One evaluation ranks nothing: the table alone, as before.
  const ProgramRun one = run({"table", "p1", "-o", "u"});
  EXPECT_EQ(one.out, "wrote u.csv, u.md, u.tex\n");
  EXPECT_FALSE(fs::exists(d.file("u.cd.svg")));
}

// A program's name from a results table reaches the terminal with its control bytes shown.
TEST_F(Table, RankedNamesReachTheTerminalEscaped) {
  const std::string head = "program,fold,samples,credit,top1,top1_low,top1_high,top1_sd,top3,top3_low,top3_high,"
                           "top3_sd,chars_per_sec,train_s,test_s,wall_s,peak_rss_kb,status,score,error\n";
  // The escape byte sits inside a program name. In the literal, \x1b ends at the bracket because
  // that is no hex digit; a letter from a to f in its place would be taken into the number.
  const std::string rows = "a,,10,1,0.900000,0.1,0.99,,,,,,1,1,1,1,1,1,s,\n"
                           "e\x1b[2J,,10,1,0.800000,0.1,0.99,,,,,,1,1,1,1,1,1,s,\n";
  fs::create_directories(d.file("q1"));
  fs::create_directories(d.file("q2"));
  // The same rows in two evaluations, since the line with the ranks is printed for several
  // evaluations and not for one. a is first in both and the other second in both, hence the rank
  // 2.00.
  d.write("q1/results.csv", head + rows);
  d.write("q2/results.csv", head + rows);
  const ProgramRun r = run({"table", "q1", "q2", "-o", "t"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("e\\x1b[2J 2.00"), std::string::npos) << r.out;
}

// What pdflatex would refuse, in the table written: unbalanced braces, a special character left
// bare, a row of another number of cells.
TEST_F(Table, LatexOfAwkwardNamesParses) {
  // The directory name becomes a column heading, so it carries the characters that LaTeX treats
  // specially: braces, tilde, caret, backslash, dollar, hash, underscore, ampersand and percent.
  // The figures are copied from folds, as just the heading matters here.
  fs::create_directories(d.file("a{b}~^\\$#_&%"));
  d.write("a{b}~^\\$#_&%/results.csv", file_contents(d.file("folds/results.csv")));
  const ProgramRun r = run({"table", "a{b}~^\\$#_&%", "folds", "--format", "latex"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream in(r.out);
  int rows = 0;
  for (std::string line; std::getline(in, line);) {
    // Skips the comment line, the tabular frame and the rules. What remains is the heading and the
    // row of corrtest, the 2 rows counted at the end.
    if (line.starts_with("%") || line.starts_with("\\begin") || line.starts_with("\\end") || line == "\\hline") continue;
    ASSERT_TRUE(line.ends_with(" \\\\")) << line;
    // Takes off the space and two backslashes that end the row, so that the scan below does not
    // meet them.
    line.resize(line.size() - 3);
    // A small scan of the row: depth follows the open braces and cells counts the separators,
    // starting at 1 because n separators part n + 1 cells. The name of the program and two
    // directories make 3.
    int depth = 0, cells = 1;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      // A backslash and what belongs to it is passed over, so an escaped ampersand adds no cell
      // and an escaped brace does not change the depth. For \textasciitilde{} the loop skips the
      // letters, and the pair of braces after them is then counted as usual.
      if (c == '\\') {
        // A control word, or an escaped special character.
        if (i + 1 < line.size() && std::string_view("&%$#_{}").find(line[i + 1]) != std::string_view::npos) ++i;
        else
          while (i + 1 < line.size() && std::isalpha(static_cast<unsigned char>(line[i + 1]))) ++i;
        continue;
      }
      // Reached just for characters without a backslash before them, where one of these would be a
      // special character left bare. The ampersand is not in the list, because bare it is a proper
      // separator.
      ASSERT_EQ(std::string_view("%$#_~^").find(c), std::string_view::npos) << line;
      depth += c == '{' ? 1 : c == '}' ? -1 : 0;
      // Checked at each character, since a closing brace before its opening one would still give 0
      // at the end of the row.
      ASSERT_GE(depth, 0) << line;
      cells += c == '&';
    }
    EXPECT_EQ(depth, 0) << line;
    EXPECT_EQ(cells, 3) << line;
    ++rows;
  }
  EXPECT_EQ(rows, 2);
  EXPECT_NE(r.out.find("a\\{b\\}\\textasciitilde{}\\textasciicircum{}\\textbackslash{}\\$\\#\\_\\&\\%"), std::string::npos)
      << r.out;
}

// On real evaluations, the figures are those of each results.csv.
TEST(TableOfRuns, FiguresAreThoseOfEachResultsTable) {
  TempDir d;
  ASSERT_EQ(write_file(d.file("train.dat"), encode(Header{}, synthesize(6, 1))), "");
  // Two evaluations that share the training file and differ in the seed of the test data. Each is
  // written to a directory named a or b, and these names become the column headings of the table.
  for (const auto& [name, seed] : {std::pair{"a", 2}, {"b", 3}}) {
    ASSERT_EQ(write_file(d.file(std::string(name) + ".dat"), encode(Header{}, synthesize(2, static_cast<std::uint64_t>(seed)))), "");
    const ProgramRun e = run_program(GESTURETOOL, d.path(),
                                     {"evaluate", "train.dat", std::string(name) + ".dat", "-o", name, "--programs", "corrtest,meantest"});
    ASSERT_EQ(e.status, 0) << e.err;
  }
  const ProgramRun r = run_program(GESTURETOOL, d.path(), {"table", "a", "b", "--format", "csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  // results.csv's top1, top1_low, top1_high and top1_sd fields of each program, side by side.
  auto fields = [&](const std::string& dir, const std::string& program) {
    std::istringstream in(file_contents(d.file(dir + "/results.csv")));
    for (std::string line; std::getline(in, line);)
      if (line.starts_with(program + ",,")) {
        std::vector<std::string> f;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, ',');) f.push_back(cell);
        return "," + f[4] + "," + f[5] + "," + f[6] + "," + f[7];
      }
    // Returned when the program has no such row. A question mark does not occur in the table, so
    // the comparison fails and shows where.
    return std::string("?");
  };
  EXPECT_EQ(r.out, "program,a_top1,a_top1_low,a_top1_high,a_top1_sd,b_top1,b_top1_low,b_top1_high,b_top1_sd\n"
                   "corrtest" + fields("a", "corrtest") + fields("b", "corrtest") + "\n" +
                   "meantest" + fields("a", "meantest") + fields("b", "meantest") + "\n");
}

}  // namespace
}  // namespace gesture

namespace gesture {
namespace {

// Names from answers.csv reach the terminal with their control bytes written out.
TEST(CompareText, ControlBytesOfNamesAreShownEscaped) {
  TempDir d;
  // One program whose name ends in the escape byte. The underscore after \x1b is no hex digit and
  // so ends the number in the literal.
  const std::string head = "file,column,code,character,p\x1b_guess,p\x1b_weight,sample_sha256\n";
  std::filesystem::create_directories(d.file("o")), std::filesystem::create_directories(d.file("n"));
  // The paths differ in their directory but end in the same file name, and the checksum aa is the
  // same, so this is one shared sample. Its guess goes from 48, which is right, to 49. With a
  // single change p is 2 * 1 / 2 = 1. answers.csv is the one file in each directory, so the
  // comparison has to manage without a results.json.
  d.write("o/answers.csv", head + "\"/x/e\x1b]0;t.dat\",1,48,0,48,100,aa\n");
  d.write("n/answers.csv", head + "\"/y/e\x1b]0;t.dat\",1,48,0,49,100,aa\n");
  const ProgramRun r = run_program(GESTURETOOL, d.path(), {"compare", "o", "n"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The name is padded by its written-out form: p\x1b counts as 5 characters, so the column of
  // samples stays in line with the heading.
  EXPECT_EQ(r.out,
            "compared o (old) with n (new): 1 samples in both, 0 only in old, 0 only in new\n"
            "program     samples old top-1 new top-1   change  right>wrong  wrong>right  wrong>wrong          p\n"
            "p\\x1b             1   100.00%     0.00% -100.00%            1            0            0          1\n"
            "answers changed:\n"
            "  p\\x1b e\\x1b]0;t.dat column 1 0: right to wrong (0 -> 1)\n"
            "the runs differ in nothing else but their times\n");
}

}  // namespace
}  // namespace gesture

namespace gesture {
namespace {

TEST(CompareAndTableCommandLine, MistakesAreNamedWithTheUsage) {
  TempDir d;
  const std::string compare = "usage: gesturetool compare OLD_DIR NEW_DIR [-o DIR]\n";
  const std::string table = "usage: gesturetool table DIR1 DIR2 ... [--format csv|markdown|latex] [-o BASE]\n";
  // The directories a and b do not exist, yet the messages name the mistake in the command line.
  // The arguments are therefore judged before anything is opened, and the usage shown is that of
  // the command given.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"compare", "a"}, "gesturetool compare: expected OLD_DIR and NEW_DIR, got 1\n" + compare},
      {{"compare", "a", "b", "-o"}, "gesturetool compare: -o needs a value\n" + compare},
      {{"compare", "a", "b", "-o", "x", "-o", "y"}, "gesturetool compare: more than one -o\n" + compare},
      {{"compare", "a", "b", "--force"}, "gesturetool compare: unknown option '--force'\n" + compare},
      {{"table"}, "gesturetool table: no evaluation directory\n" + table},
      {{"table", "a", "--format", "html"}, "gesturetool table: --format: expected csv, markdown or latex, got 'html'\n" + table},
      {{"table", "a", "--format", "csv", "-o", "t"},
       "gesturetool table: -o writes all three formats; --format chooses one to print\n" + table},
  };
  for (const auto& c : cases) {
    // For the row with a single argument 1 % 1 is 0, so the command is named twice instead of
    // reading past the end of the list.
    SCOPED_TRACE(c.args[0] + " " + c.args[1 % c.args.size()]);
    const ProgramRun r = run_program(GESTURETOOL, d.path(), c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  // Some rows name an output, x, y or t. An empty directory after the loop shows that a refused
  // command line creates nothing.
  EXPECT_TRUE(std::filesystem::is_empty(d.path()));
}

}  // namespace
}  // namespace gesture
