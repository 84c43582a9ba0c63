// gesturetool evaluate's reading of the answers logs beyond top-1 and top-3, end to end: error-reject
// curves (reject.csv, the AURC columns, the page's charts) and combined recognizers (--combine) as
// rows of their own, on logs worked by hand and on the built programs.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "answers_log.h"
#include "answersanalysis.h"
#include "datafile.h"
#include "fixture_writer.h"
#include "six_samples.h"
#include "run_program.h"
#include "synth.h"

namespace gesture {
namespace {

namespace fs = std::filesystem;

// Three programs on six samples, codes 48 and 49 of three columns each. Right by the first guess:
// a on 48/1, 48/3, 49/1 (ties of first weight 50 and 90, no guess on 49/3); b on 48/1, 49/1, 49/2
// (every first weight 100); c on 49/2, 49/3 (no ties).
const std::string kA =
    "T\t48\t1\t48\t90\t49\t10\t-1\t0\t0.900000\nT\t48\t2\t49\t50\t48\t40\t-1\t0\t0.444444\n"
    "T\t48\t3\t48\t50\t49\t50\t-1\t0\t0.500000\nT\t49\t1\t49\t90\t48\t30\t50\t10\t0.692308\n"
    "T\t49\t2\t48\t50\t49\t30\t-1\t0\t0.375000\nT\t49\t3\t-1\t0\t-1\t0\t-1\t0\t0.000000\n";
const std::string kB =
    "T\t48\t1\t48\t100\t49\t100\t50\t100\t0.333333\nT\t48\t2\t49\t100\t48\t100\t-1\t0\t0.500000\n"
    "T\t48\t3\t49\t100\t48\t100\t-1\t0\t0.500000\nT\t49\t1\t49\t100\t-1\t0\t-1\t0\t1.000000\n"
    "T\t49\t2\t49\t100\t48\t100\t-1\t0\t0.500000\nT\t49\t3\t48\t100\t49\t100\t-1\t0\t0.500000\n";
const std::string kC =
    "T\t48\t1\t49\t5\t48\t3\t49\t2\t0.300000\nT\t48\t2\t50\t9\t49\t1\t48\t1\t0.090909\n"
    "T\t48\t3\t49\t7\t50\t2\t-1\t0\t0.000000\nT\t49\t1\t48\t4\t49\t4\t-1\t0\t0.500000\n"
    "T\t49\t2\t49\t6\t-1\t0\t-1\t0\t1.000000\nT\t49\t3\t49\t8\t48\t1\t-1\t0\t0.888889\n";

// The plan of programs a, b and c trained on train.dat and tested on t.dat, the programs' logs
// put in their job directories as if they had run.
class EvaluateAnswers : public testing::Test {
 protected:
  void SetUp() override {
    save_six_samples(d.file("t.dat"));
    save_one_training_sample(d.file("train.dat"));
  }
  ProgramRun run(const std::vector<std::string>& args) { return run_program(GESTURETOOL, d.path(), args); }
  ProgramRun plan(const std::vector<std::string>& more, const std::string& programs = "a,b,c") {
    std::vector<std::string> a = {"evaluate", "train.dat", "t.dat", "-o", "out", "--programs", programs, "--plan"};
    a.insert(a.end(), more.begin(), more.end());
    return run(a);
  }
  // T stands for t.dat's path in the logs.
  std::string with_path(std::string text) {
    for (std::size_t at; (at = text.find("T\t")) != std::string::npos;) text.replace(at, 1, d.file("t.dat"));
    return text;
  }
  void finished(const std::string& name, const std::string& log) {
    std::vector<AnswerLine> lines;
    ASSERT_EQ(parse_answers(log, lines), "");
    double right = 0;
    for (const AnswerLine& a : lines) right += answer_credit(a);
    d.write("out/" + name + "/answers.tsv", with_path(log));
    d.write("out/" + name + "/run.txt", "status 1\nwall_s 2.500\npeak_rss_kb 2048\n");
    d.write("out/" + name + "/stdout.txt",
            "banner\n" + score_text(right, static_cast<double>(lines.size())) + " in 1 seconds (6 chars/sec)\n");
  }
  TempDir d;
};

// The fields of results.csv's row of `program` from samples on, without the timing and memory
// columns (which the plain logs above give as 1 s, 6 chars/s, 2.5 s and 2048 KB) and those over
// writers (t.dat has no sample table).
std::string row_of(const std::string& csv, const std::string& program) {
  const std::size_t at = csv.find("\n" + program + ",");
  if (at == std::string::npos) return "";
  std::vector<std::string> f;
  std::stringstream in(csv.substr(at + 1, csv.find('\n', at + 1) - at - 1));
  for (std::string x; std::getline(in, x, ',');) f.push_back(x);
  if (csv.back() == '\n' && csv[csv.find('\n', at + 1) - 1] == ',') f.emplace_back();  // an empty last field
  std::string s;
  for (std::size_t k = 2; k < f.size(); ++k)
    if (k < 12 || k == 17 || k >= 25) s += (s.empty() ? "" : ",") + f[k];
  return s;
}

TEST_F(EvaluateAnswers, RejectCurvesCombinationsAndDisagreementOfLogsWorkedByHand) {
  ASSERT_EQ(plan({"--combine", "vote", "--combine", "borda", "--combine", "oracle:a+b"}).status, 0);
  EXPECT_NE(file_contents(d.file("out/evaluate.txt")).find("\ncombine\tvote\ta+b+c\ncombine\tborda\ta+b+c\n"
                                                          "combine\toracle\ta+b\n"),
            std::string::npos);
  finished("a", kA);
  finished("b", kB);
  finished("c", kC);
  const ProgramRun r = run({"evaluate", "--collect", "out"});
  ASSERT_EQ(r.status, 0) << r.err;

  // Each rule's log. vote: 48/2 49 twice and 50 once; 49/3 a has no guess and b's 48 ties c's 49,
  // b listed first. borda: 48/1 48 3+3+2, 49 2+2+3 (c's second 49 not counted), 50 1. oracle of a
  // and b: the class where either is right; 48/2 a's guess; 49/3 b's, a having none.
  const struct {
    const char* rule;
    std::string log;
  } logs[] = {
      {"vote",
       "T\t48\t1\t48\t2\t49\t1\t-1\t0\t0.666667\nT\t48\t2\t49\t2\t50\t1\t-1\t0\t0.000000\n"
       "T\t48\t3\t49\t2\t48\t1\t-1\t0\t0.333333\nT\t49\t1\t49\t2\t48\t1\t-1\t0\t0.666667\n"
       "T\t49\t2\t49\t2\t48\t1\t-1\t0\t0.666667\nT\t49\t3\t48\t1\t49\t1\t-1\t0\t0.500000\n"},
      {"borda",
       "T\t48\t1\t48\t8\t49\t7\t50\t1\t0.500000\nT\t48\t2\t49\t8\t48\t5\t50\t3\t0.312500\n"
       "T\t48\t3\t49\t8\t48\t5\t50\t2\t0.333333\nT\t49\t1\t49\t8\t48\t5\t50\t1\t0.571429\n"
       "T\t49\t2\t49\t8\t48\t5\t-1\t0\t0.615385\nT\t49\t3\t48\t5\t49\t5\t-1\t0\t0.500000\n"},
      {"oracle",
       "T\t48\t1\t48\t1\t-1\t0\t-1\t0\t1.000000\nT\t48\t2\t49\t1\t-1\t0\t-1\t0\t0.000000\n"
       "T\t48\t3\t48\t1\t-1\t0\t-1\t0\t1.000000\nT\t49\t1\t49\t1\t-1\t0\t-1\t0\t1.000000\n"
       "T\t49\t2\t49\t1\t-1\t0\t-1\t0\t1.000000\nT\t49\t3\t48\t1\t-1\t0\t-1\t0\t0.000000\n"},
  };
  for (const auto& l : logs) EXPECT_EQ(file_contents(d.file("out") + "/" + l.rule + "/answers.tsv"), with_path(l.log)) << l.rule;

  // Rows from samples to top3_sd, the status, the AURC by first weight and by margin, the programs.
  // a: AURC 2/6*0/2 + 3/6*2/5 + 1/6*3/6 = 17/60 and, without ties, (0+0+1/3+2/4+2/5+3/6)/6 = 13/45;
  // b: one group by first weight (its error), 1/6*0 + 5/6*3/6 by margin; c, no ties:
  // (1+1/2+2/3+2/4+3/5+4/6)/6 and (0+1/2+1/3+2/4+3/5+4/6)/6; vote, the single 1 vote below five
  // of 2 (margins 0 and 1/3 alike): 5/6*2/5 + 1/6*3/6 = 5/12; borda's margins 0 < 1/15 < four of
  // 3/13: 4/6*2/4 + 1/6*2/5 + 1/6*3/6 = 29/60; oracle: every weight 1, its error 2/6.
  // Wilson: 3/6 -> 0.187616-0.812384, 5/6 -> 0.436497-0.969947, 2/6 -> 0.096771-0.700007,
  // 6/6 -> 0.609666-1, 4/6 -> 0.299993-0.903229.
  const std::string csv = file_contents(d.file("out/results.csv"));
  const struct {
    const char* program;
    std::string row;
  } rows[] = {
      {"a", "6,2.911752,0.500000,0.187616,0.812384,,0.833333,0.436497,0.969947,,1,0.283333,0.288889,"},
      {"b", "6,3.333333,0.500000,0.187616,0.812384,,1.000000,0.609666,1.000000,,1,0.500000,0.416667,"},
      {"c", "6,2.779798,0.333333,0.096771,0.700007,,0.833333,0.436497,0.969947,,1,0.655556,0.433333,"},
      {"vote", "6,2.833333,0.500000,0.187616,0.812384,,0.833333,0.436497,0.969947,,combined,0.416667,0.416667,a+b+c"},
      {"borda", "6,2.832647,0.500000,0.187616,0.812384,,1.000000,0.609666,1.000000,,combined,0.416667,0.483333,a+b+c"},
      {"oracle", "6,4.000000,0.666667,0.299993,0.903229,,0.666667,0.299993,0.903229,,bound,0.333333,0.333333,a+b"},
  };
  for (const auto& row : rows) EXPECT_EQ(row_of(csv, row.program), row.row) << row.program << "\n" << csv;
  // A combination runs no process: no rate, time or memory.
  EXPECT_NE(csv.find("\nvote,,6,2.833333,0.500000,0.187616,0.812384,,0.833333,0.436497,0.969947,,,,,,,combined,"
                     "Score: 3/6 = 47.2%,,,,,,,0.416667,0.416667,a+b+c\n"),
            std::string::npos)
      << csv;
  const nlohmann::json json = nlohmann::json::parse(file_contents(d.file("out/results.json")));
  EXPECT_EQ(json["results"][5]["outcome"], "bound");
  EXPECT_TRUE(json["results"][5]["status"].is_null());  // no exit status: no process of its own
  EXPECT_EQ(json["results"][5]["combines"], nlohmann::json({"a", "b"}));
  EXPECT_EQ(json["results"][4]["aurc_margin"], 0.483333);
  EXPECT_TRUE(json["results"][4]["peak_rss_kb"].is_null());

  // The pairs of the five that are tested: only the oracle is left out. Right: a 48/1 48/3 49/1,
  // b 48/1 49/1 49/2, c 49/2 49/3, vote and borda as b; every p is 1, after Holm too; the
  // difference in top-1 is (a only - b only) / 6.
  EXPECT_EQ(file_contents(d.file("out/pairwise.csv")),
            "program_a,program_b,samples,a_only,b_only,p_value,p_value_holm,writers,top1_difference,"
            "top1_difference_low,top1_difference_high,writers_p_value,writers_p_value_holm,verdict\n"
            "a,b,6,1,1,1,1,,0.000000,,,,,not shown to differ\na,c,6,3,2,1,1,,0.166667,,,,,not shown to differ\n"
            "a,vote,6,1,1,1,1,,0.000000,,,,,not shown to differ\na,borda,6,1,1,1,1,,0.000000,,,,,not shown to differ\n"
            "b,c,6,2,1,1,1,,0.166667,,,,,not shown to differ\nb,vote,6,0,0,1,1,,0.000000,,,,,not shown to differ\n"
            "b,borda,6,0,0,1,1,,0.000000,,,,,not shown to differ\nc,vote,6,1,2,1,1,,-0.166667,,,,,not shown to differ\n"
            "c,borda,6,1,2,1,1,,-0.166667,,,,,not shown to differ\nvote,borda,6,0,0,1,1,,0.000000,,,,,not shown to differ\n");
  EXPECT_EQ(file_contents(d.file("out/per_class.csv")),
            "program,code,character,samples,top1,top3\n"
            "a,48,0,3,0.666667,1.000000\na,49,1,3,0.333333,0.666667\n"
            "b,48,0,3,0.333333,1.000000\nb,49,1,3,0.666667,1.000000\n"
            "c,48,0,3,0.000000,0.666667\nc,49,1,3,0.666667,1.000000\n"
            "vote,48,0,3,0.333333,0.666667\nvote,49,1,3,0.666667,1.000000\n"
            "borda,48,0,3,0.333333,1.000000\nborda,49,1,3,0.666667,1.000000\n"
            "oracle,48,0,3,0.666667,0.666667\noracle,49,1,3,0.666667,0.666667\n");

  // 20% of six answers is 1.2: the least confident group where it is a single answer (a's no guess,
  // c's 4 and its margin 0, the vote's 1 and borda's 5 and margin 0), else nothing; at 0 to 10%
  // nothing is rejected.
  const struct {
    const char* program;
    const char* ranking;
    const char* error;           // of all the answers
    const char* at_20;           // rejected %, kept, error
    const char* flat;
  } readings[] = {
      {"a", "first_weight", "0.500000", "16.666667,5,0.400000", "no"},
      {"a", "margin", "0.500000", "16.666667,5,0.400000", "no"},
      {"b", "first_weight", "0.500000", "0.000000,6,0.500000", "yes"},
      {"b", "margin", "0.500000", "0.000000,6,0.500000", "no"},
      {"c", "first_weight", "0.666667", "16.666667,5,0.600000", "no"},
      {"c", "margin", "0.666667", "16.666667,5,0.600000", "no"},
      {"vote", "first_weight", "0.500000", "16.666667,5,0.400000", "no"},
      {"vote", "margin", "0.500000", "16.666667,5,0.400000", "no"},
      {"borda", "first_weight", "0.500000", "16.666667,5,0.400000", "no"},
      {"borda", "margin", "0.500000", "16.666667,5,0.400000", "no"},
      {"oracle", "first_weight", "0.333333", "0.000000,6,0.333333", "yes"},
      {"oracle", "margin", "0.333333", "0.000000,6,0.333333", "yes"},
  };
  std::string reject = "program,ranking,asked_percent,rejected_percent,kept,error,flat\n";
  for (const auto& x : readings) {
    const std::string head = std::string(x.program) + "," + x.ranking + ",";
    for (const char* percent : {"0", "1", "2", "5", "10"})
      reject += head + percent + ",0.000000,6," + x.error + "," + x.flat + "\n";
    reject += head + "20," + x.at_20 + "," + x.flat + "\n";
  }
  EXPECT_EQ(file_contents(d.file("out/reject.csv")), reject);

  // The page: a chart per ranking, b drawn level and said to be, the table, the disagreement of the
  // three programs (a-b 1+1, a-c 3+2, b-c 2+1 of 6), the oracle named as a bound.
  const std::string page = file_contents(d.file("out/report.html"));
  for (const char* part :
       {"<figure id=\"reject-first_weight\"><svg width=", "<figure id=\"reject-margin\"><svg width=",
        ">b (weights carry no ranking)</text>",
        "<tr><td>a</td><td>first weight</td><td>50.00%</td><td>50.00% (0.00)</td><td>50.00% (0.00)</td>"
        "<td>50.00% (0.00)</td><td>50.00% (0.00)</td><td>40.00% (16.67)</td><td>28.33%</td></tr>\n",
        "<tr><td>b</td><td>first weight: the weights carry no ranking</td><td>50.00%</td>",
        "<tr><td>a</td><td>b</td><td>6</td><td>1</td><td>1</td><td>33.33%</td></tr>\n"
        "<tr><td>a</td><td>c</td><td>6</td><td>3</td><td>2</td><td>83.33%</td></tr>\n"
        "<tr><td>b</td><td>c</td><td>6</td><td>2</td><td>1</td><td>50.00%</td></tr>\n</table>\n",
        "<p id=\"bound\">oracle is an upper bound, not a recognizer: right whenever one of a, b is right by its "
        "first guess; it is left out of the pairwise tests.</p>",
        "id=\"heat-vote\"", "id=\"heat-oracle\""})
    EXPECT_NE(page.find(part), std::string::npos) << part;
  EXPECT_NE(r.out.find("\nnote: oracle is an upper bound, not a recognizer: right whenever one of a, b is right by its "
                       "first guess; it is left out of the pairwise tests.\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\nwrote out/results.csv, results.json, per_class.csv, pairwise.csv, per_writer.csv, reject.csv, report.html\n"),
            std::string::npos)
      << r.out;
}

// Whatever cannot be combined stops the command before anything is planned or run.
TEST_F(EvaluateAnswers, ACombinationThatCannotBeMadeStopsBeforeAnyJob) {
  const struct {
    std::vector<std::string> more;
    std::string error;
    std::string programs = "a,b,c";
  } cases[] = {
      {{"--combine", "sum"}, "--combine: unknown rule 'sum' (vote, borda or oracle)"},
      {{"--combine", "vote:"}, "--combine: expected RULE or RULE:P1+P2+..., got 'vote:'"},
      {{"--combine", "vote:a+../b"}, "--combine: expected RULE or RULE:P1+P2+..., got 'vote:a+../b'"},
      {{"--combine", "vote:a+d"}, "--combine vote:a+d: d is not among the programs evaluated (a, b, c)"},
      {{"--combine", "borda:a+a"}, "--combine borda:a+a: a named twice"},
      {{"--combine", "oracle:b"}, "--combine oracle:b: a combination needs at least two programs"},
      {{"--combine", "vote", "--combine", "vote:a+b"}, "--combine vote given twice"},
      {{"--combine", "vote"}, "--combine vote: a program of that name is evaluated, and both would write vote/",
       "a,vote"},
      {{"--combine", "vote"}, "--combine vote: a combination needs at least two programs", "a"},
      {{"--combine"}, "--combine needs a value"},
  };
  for (const auto& c : cases) {
    const ProgramRun r = plan(c.more, c.programs);
    EXPECT_EQ(r.status, 2) << c.error;
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "gesturetool evaluate: " + c.error);
    EXPECT_FALSE(fs::exists(d.file("out"))) << c.error;
  }
  // The combinations are the plan's: --collect takes none of its own.
  ASSERT_EQ(plan({"--combine", "vote"}).status, 0);
  const ProgramRun again = run({"evaluate", "--collect", "out", "--combine", "borda"});
  EXPECT_EQ(again.status, 2);
  EXPECT_EQ(again.err.substr(0, again.err.find('\n')),
            "gesturetool evaluate: --collect takes no --combine (the plan's combinations are collected)");
  // A plan whose combination names a program it does not evaluate is damaged.
  std::string text = file_contents(d.file("out/evaluate.txt"));
  text.replace(text.find("a+b+c"), 5, "a+b+z");
  d.write("out/evaluate.txt", text);
  const ProgramRun damaged = run({"evaluate", "--collect", "out"});
  EXPECT_EQ(damaged.status, 2);
  EXPECT_NE(damaged.err.find("/evaluate.txt:"), std::string::npos) << damaged.err;
  EXPECT_NE(damaged.err.find(": damaged (--combine vote:a+b+z: z is not among the programs evaluated (a, b, c))\n"),
            std::string::npos)
      << damaged.err;
}


// A rule's directory is evaluate's own: a link planted in its place is not written through.
TEST_F(EvaluateAnswers, ALinkPlantedAtARulesDirectoryIsNotWrittenThrough) {
  ASSERT_EQ(plan({"--combine", "vote"}).status, 0);
  finished("a", kA);
  finished("b", kB);
  finished("c", kC);
  fs::create_directories(d.file("victim"));
  fs::create_directory_symlink(d.file("victim"), d.file("out/vote"));
  const ProgramRun r = run({"evaluate", "--collect", "out"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "gesturetool evaluate: out/vote: not a directory (gesturetool evaluate writes a combination's "
                   "answers there)\n");
  EXPECT_TRUE(fs::is_empty(d.file("victim")));
  EXPECT_FALSE(fs::exists(d.file("out/results.csv")));
}

// A combination one of whose programs left no answers gets a row that says so, and no log.
TEST_F(EvaluateAnswers, ACombinationOfAProgramWithoutAnswersIsNotCombined) {
  ASSERT_EQ(plan({"--combine", "vote", "--combine", "oracle:a+b"}).status, 0);
  finished("a", kA);
  finished("b", kB);
  const ProgramRun r = run({"evaluate", "--collect", "out"});
  EXPECT_EQ(r.status, 1) << r.err;
  const std::string csv = file_contents(d.file("out/results.csv"));
  EXPECT_NE(csv.find("\nvote,,,,,,,,,,,,,,,,,not combined,,c has no answers to combine,,,,,,,,a+b+c\n"), std::string::npos)
      << csv;
  EXPECT_NE(csv.find("\noracle,,6,4.000000,"), std::string::npos) << csv;
  EXPECT_FALSE(fs::exists(d.file("out/vote/answers.tsv")));
  EXPECT_TRUE(fs::exists(d.file("out/oracle/answers.tsv")));
}

// With classes merged, a combination's merged rows are the combination's too.
TEST_F(EvaluateAnswers, MergedRowsOfACombinationAreMarkedAsItsRows) {
  ASSERT_EQ(plan({"--combine", "vote", "--merge", "0=1"}).status, 0);
  finished("a", kA);
  finished("b", kB);
  finished("c", kC);
  const ProgramRun r = run({"evaluate", "--collect", "out"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string csv = file_contents(d.file("out/results.csv"));
  const std::size_t at = csv.find("\nvote (merged 0=1),,6,");
  ASSERT_NE(at, std::string::npos) << csv;
  const std::string row = csv.substr(at + 1, csv.find('\n', at + 1) - at - 1);
  // Every first guess is 0 or 1: right once the two are one class.
  EXPECT_NE(row.find(",1.000000,"), std::string::npos) << row;
  EXPECT_NE(row.find(",,,,,,combined,Score: "), std::string::npos) << row;
  EXPECT_EQ(row.substr(row.size() - 6), ",a+b+c") << row;
}

std::vector<AnswerLine> log_of(const fs::path& p) {
  std::vector<AnswerLine> lines;
  EXPECT_EQ(parse_answers(file_contents(p), lines), "") << p;
  return lines;
}

// The built programs over three folds: combined fold by fold, the same whether run at once or
// planned in shards and collected, and gone with --force.
TEST(EvaluateCombine, FoldsShardsAndAPlanCombineAlike) {
  TempDir tmp;
  for (int k = 1; k <= 3; ++k)
    ASSERT_EQ(write_file(tmp.file("f" + std::to_string(k) + ".dat"), encode(Header{}, synthesize(2, static_cast<std::uint64_t>(10 + k)))), "");
  auto evaluate = [&](const std::string& out, std::vector<std::string> more) {
    std::vector<std::string> a = {"evaluate", "--folds", "f1.dat", "f2.dat", "f3.dat", "-o", out,
                                  "--programs", "corrtest,meantest,codetest", "--combine", "vote", "--combine", "oracle"};
    a.insert(a.end(), more.begin(), more.end());
    return run_program(GESTURETOOL, tmp.path(), a);
  };
  const ProgramRun direct = evaluate("direct", {});
  ASSERT_EQ(direct.status, 0) << direct.err;
  ASSERT_EQ(evaluate("planned", {"--shards", "2", "--plan"}).status, 0);
  std::istringstream jobs(file_contents(tmp.file("planned/jobs.txt")));
  for (std::string line; std::getline(jobs, line);) ASSERT_EQ(run_program("/bin/sh", tmp.path(), {"-c", line}).status, 0);
  const ProgramRun collected = run_program(GESTURETOOL, tmp.path(), {"evaluate", "--collect", "planned"});
  ASSERT_EQ(collected.status, 0) << collected.err;
  for (const std::string rule : {"vote", "oracle"}) {
    SCOPED_TRACE(rule);
    std::string folds;
    for (int k = 1; k <= 3; ++k) {
      const std::string fold = "/" + rule + "/fold-" + std::to_string(k) + "/answers.tsv";
      EXPECT_EQ(file_contents(tmp.file("planned") + fold), file_contents(tmp.file("direct") + fold));
      folds += file_contents(tmp.file("direct") + fold);
      // Each fold's log is the rule applied to that fold's logs of the programs, in their order.
      std::vector<ProgramAnswers> programs;
      for (const std::string p : {"corrtest", "meantest", "codetest"})
        programs.push_back({p, log_of(tmp.file("direct") + "/" + p + "/fold-" + std::to_string(k) + "/answers.tsv")});
      CombineRule r{};
      ASSERT_TRUE(parse_combine_rule(rule, r));
      std::vector<AnswerLine> combined;
      ASSERT_EQ(combine_answers(r, programs, combined), "");
      EXPECT_EQ(file_contents(tmp.file("direct") + fold), answers_text(combined));
    }
    EXPECT_FALSE(folds.empty());
    EXPECT_EQ(file_contents(tmp.file("direct") + "/" + rule + "/answers.tsv"), folds);
    EXPECT_EQ(file_contents(tmp.file("planned") + "/" + rule + "/answers.tsv"), folds);
  }
  const std::string csv = file_contents(tmp.file("direct/results.csv"));
  for (const char* row : {"\nvote,1,110,", "\nvote,3,110,", "\nvote,mean,330,", "\noracle,mean,330,"})
    EXPECT_NE(csv.find(row), std::string::npos) << row << csv;
  EXPECT_NE(csv.find(",,combined,Score: "), std::string::npos) << csv;
  EXPECT_NE(csv.find(",,bound,Score: "), std::string::npos) << csv;
  EXPECT_NE(csv.find(",corrtest+meantest+codetest\n"), std::string::npos) << csv;
  for (const char* f : {"per_class.csv", "pairwise.csv", "reject.csv"})
    EXPECT_EQ(file_contents(tmp.file("planned") + "/" + f), file_contents(tmp.file("direct/") + f)) << f;
  EXPECT_NE(file_contents(tmp.file("direct/pairwise.csv")).find("\ncodetest,vote,330,"), std::string::npos);
  EXPECT_EQ(file_contents(tmp.file("direct/pairwise.csv")).find("oracle"), std::string::npos);
  // --force takes the combinations' directories with the rest of the earlier evaluation.
  const ProgramRun forced = run_program(GESTURETOOL, tmp.path(), {"evaluate", "--folds", "f1.dat", "f2.dat", "f3.dat",
                                                                  "-o", "planned", "--programs", "meantest", "--force"});
  ASSERT_EQ(forced.status, 0) << forced.err;
  EXPECT_FALSE(fs::exists(tmp.file("planned/vote")));
  EXPECT_FALSE(fs::exists(tmp.file("planned/oracle")));
}

}  // namespace
}  // namespace gesture
