// Learning curves and resumed runs of gesturetool evaluate: the draw of N samples per class worked
// by hand, then the built command end to end on synthetic data in temporary directories.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "datafile.h"
#include "evallearn.h"
#include "run_program.h"
#include "samples.h"

namespace gesture {
namespace {

namespace fs = std::filesystem;

// Instance i of a class: one stroke from (i, code) to (i + 5, code + 5), so that every sample is
// told apart by its first point.
Instance sample(int i, int code) { return {{{i, code}, {i + 5, code + 5}}}; }

// A training file and its table: 'a' by writers W1 W1 W1 W2 W2 W3; an early record of 'b' (W9),
// which a later 'b' replaces in the programs' store; and that 'b' by W1 and W2.
struct Training {
  TempDir dir;
  std::string path = dir.file("train.dat");
  explicit Training(bool with_table = true) {
    std::vector<Record> records = {{98, {sample(90, 98)}}, {97, {}}, {98, {sample(0, 98), sample(1, 98)}}};
    for (int i = 0; i < 6; ++i) records[1].instances.push_back(sample(i, 97));
    EXPECT_EQ(write_file(path, encode(Header{}, records)), "");
    if (!with_table) return;
    std::string table(kSampleTableHeader);
    const struct {
      int code, column;
      const char* writer;
    } rows[] = {{98, 1, "W9"}, {97, 1, "W1"}, {97, 2, "W1"}, {97, 3, "W1"}, {97, 4, "W2"},
                {97, 5, "W2"}, {97, 6, "W3"}, {98, 1, "W1"}, {98, 2, "W2"}};
    for (const auto& row : rows) append_sample_row(table, row.code, row.column, row.writer, "s.txt");
    dir.write("train.samples.tsv", table);
  }
};

// The first points of each drawn class, and each drawn sample's writer from the table.
struct Seen {
  std::vector<std::pair<int, std::vector<int>>> firsts;
  std::vector<std::string> writers;
};
Seen seen(const eval::Drawer::Drawn& d) {
  Seen s;
  for (const Record& r : parse(d.data).records) {
    s.firsts.emplace_back(r.code, std::vector<int>{});
    for (const Instance& i : r.instances) s.firsts.back().second.push_back(i[0][0].x);
  }
  std::istringstream lines(d.table);
  std::string line;
  std::getline(lines, line);  // the header
  while (std::getline(lines, line)) s.writers.push_back(line.substr(line.find('\t', line.find('\t') + 1) + 1, 2));
  return s;
}

TEST(Drawer, TakesOneSampleOfEachWriterInTurnFromTheClassTheProgramsTrainOn) {
  Training t;
  eval::Drawer drawer;
  ASSERT_EQ(drawer.load(t.path, "train.dat"), "");
  ASSERT_TRUE(drawer.has_table());
  for (std::uint64_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    eval::Drawer::Drawn one, three, four, again;
    ASSERT_EQ(drawer.draw(1, seed, one), "");
    ASSERT_EQ(drawer.draw(3, seed, three), "");
    ASSERT_EQ(drawer.draw(4, seed, four), "");
    ASSERT_EQ(drawer.draw(3, seed, again), "");
    EXPECT_EQ(again.data, three.data);
    EXPECT_EQ(again.table, three.table);
    // Three of 'a' are one of each writer, in the file's order; 'b' is the later record, whole.
    const Seen s3 = seen(three);
    ASSERT_EQ(s3.firsts.size(), 2u);
    EXPECT_EQ(s3.firsts[0].first, 97);
    EXPECT_EQ(s3.firsts[1], (std::pair<int, std::vector<int>>{98, {0, 1}}));
    ASSERT_EQ(s3.writers.size(), 5u);
    EXPECT_EQ(std::set<std::string>(s3.writers.begin(), s3.writers.begin() + 3),
              (std::set<std::string>{"W1", "W2", "W3"}));
    EXPECT_EQ(std::vector<std::string>(s3.writers.begin() + 3, s3.writers.end()),
              (std::vector<std::string>{"W1", "W2"}));
    EXPECT_TRUE(std::is_sorted(s3.firsts[0].second.begin(), s3.firsts[0].second.end()));
    EXPECT_EQ(three.samples, 5);
    EXPECT_EQ(three.table.substr(0, kSampleTableHeader.size() + 6), std::string(kSampleTableHeader) + "97\t1\tW");
    EXPECT_TRUE(three.table.ends_with("\ts.txt\n98\t1\tW1\ts.txt\n98\t2\tW2\ts.txt\n")) << three.table;
    // A smaller N takes part of a larger one's draw: 1 of 'a' within the 3, the 3 within the 4,
    // whose fourth is of W1 or W2.
    const Seen s1 = seen(one), s4 = seen(four);
    EXPECT_EQ(one.samples, 2);  // 'b' gives one too
    auto within = [](const std::vector<int>& small, const std::vector<int>& large) {
      return std::includes(large.begin(), large.end(), small.begin(), small.end());
    };
    EXPECT_TRUE(within(s1.firsts[0].second, s3.firsts[0].second));
    EXPECT_TRUE(within(s3.firsts[0].second, s4.firsts[0].second));
    ASSERT_EQ(s4.firsts[0].second.size(), 4u);
    EXPECT_EQ(std::set<std::string>(s4.writers.begin(), s4.writers.begin() + 4).size(), 3u);
  }
}

TEST(Drawer, WithoutATableEverySampleIsItsOwnWriter) {
  Training t(false);
  eval::Drawer drawer;
  ASSERT_EQ(drawer.load(t.path, "train.dat"), "");
  EXPECT_FALSE(drawer.has_table());
  std::set<std::vector<int>> draws;
  for (std::uint64_t seed = 1; seed <= 20; ++seed) {
    eval::Drawer::Drawn d;
    ASSERT_EQ(drawer.draw(2, seed, d), "");
    EXPECT_EQ(d.table, "");
    EXPECT_EQ(d.samples, 4);
    draws.insert(seen(d).firsts[0].second);
  }
  // Twenty seeds draw more than a few of the 15 pairs of 'a'.
  EXPECT_GT(draws.size(), 5u);
}

TEST(LearningCounts, AreReadAsTheyAreMeantOrRefused) {
  const struct {
    const char* text;
    std::vector<int> counts;  // empty: refused
  } cases[] = {
      {"5,20,80", {5, 20, 80}},
      {"80,5,20,5", {5, 20, 80}},  // sorted, each once
      {"32767", {32767}},
      {"0", {}},
      {"32768", {}},
      {"5,,20", {}},
      {"5,x", {}},
      {"-5", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    std::vector<int> got;
    const std::string e = eval::parse_per_class(c.text, got);
    if (c.counts.empty()) {
      EXPECT_EQ(e, std::string("--train-per-class: expected counts from 1 to 32767 joined by ',', got '") + c.text +
                       "'");
    } else {
      EXPECT_EQ(e, "") << c.text;
      EXPECT_EQ(got, c.counts) << c.text;
    }
  }
}

TEST(TrainingProgress, IsTheLastWholePassLineOfNettestsOutput) {
  const std::string pass7 = "\nIter 7 In 148 L1 600 L2 600 Out 65 Tol  0.0100 Over 352 SumSqrs  339.9992\n";
  const std::string trace = " 0 a | 0.99 0.01\n 3 b | 0.98 0.02\n";
  const struct {
    std::string tail, shown;
  } cases[] = {
      {"", ""},
      {"Core Left after weights : 1000\n", ""},
      {pass7, "pass 7, sum of squares 339.9992"},
      {pass7 + trace, "pass 7, sum of squares 339.9992"},
      // A line still being written is not read.
      {pass7 + "\nIter 8 In 148 L1 600 L2 600 Out 65 Tol  0.0100 Over 35", "pass 7, sum of squares 339.9992"},
      {pass7 + trace + "\nIter 8 In 148 L1 600 L2 600 Out 65 Tol  0.0100 Over 9 SumSqrs   20.0084\n",
       "pass 8, sum of squares 20.0084"},
      // Only at the start of a line.
      {"x Iter 9 SumSqrs 1.0\n", ""},
      // The middle of a tail: its first line may be cut.
      {"r 9 In 148 SumSqrs 1.0\n" + pass7, "pass 7, sum of squares 339.9992"},
  };
  for (const auto& c : cases) EXPECT_EQ(eval::training_progress(c.tail), c.shown) << c.tail;
}

// ---- End to end ----------------------------------------------------------------------------------

class EvaluateLearning : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(run({"synth", tmp.file("train.dat"), "--writers", "6", "--seed", "1", "--classes", "abc"}).status, 0);
    ASSERT_EQ(run({"synth", tmp.file("test.dat"), "--writers", "3", "--seed", "2", "--classes", "abc"}).status, 0);
  }
  ProgramRun run(const std::vector<std::string>& args, const RunOptions& options = {}) {
    return run_program(GESTURETOOL, tmp.path(), args, options);
  }
  std::vector<std::string> learn(const std::string& out) {
    return {"evaluate",        tmp.file("train.dat"), tmp.file("test.dat"), "-o", tmp.file(out), "--programs",
            "corrtest,codetest", "--train-per-class", "5,2", "--repeats", "2", "--seed", "7"};
  }
  TempDir tmp;
};

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> f;
  std::stringstream in(line);
  for (std::string x; std::getline(in, x, ',');) f.push_back(x);
  return f;
}

// learning.csv without its timing fields (train_s, test_s, wall_s), which vary from run to run.
std::string without_timing(const std::string& csv) {
  std::istringstream in(csv);
  std::string all, line;
  while (std::getline(in, line)) {
    std::vector<std::string> f = fields(line);
    f.erase(f.begin() + 9, f.begin() + 12);
    for (const std::string& x : f) all += x + ",";
    all += "\n";
  }
  return all;
}

TEST_F(EvaluateLearning, EveryRunIsAPlainRunByHandAndTheSameSeedGivesTheSameFigures) {
  const ProgramRun r = run(learn("out"));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string out = tmp.file("out");
  EXPECT_EQ(r.out.substr(r.out.find("\nwrote ")),
            "\nwrote " + out +
                "/results.csv, results.json, per_class.csv, pairwise.csv, per_writer.csv, reject.csv, report.html, learning.csv\n"
            "the tables hold each program trained on 5 samples per class (repeat 1); learning.csv holds every run\n");
  // Each run was trained on its drawn file, which holds every class.
  EXPECT_EQ(r.out.find("without a training sample"), std::string::npos) << r.out;
  const std::string csv = file_contents(out + "/learning.csv");
  std::istringstream lines(csv);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "program,per_class,repeat,seed,trained,samples,credit,top1,top3,train_s,test_s,wall_s,status,error");
  const std::string test = tmp.file("test.dat");
  for (const std::string p : {"corrtest", "codetest"})
    for (const int n : {2, 5})
      for (const int rep : {1, 2}) {
        const std::string name = "n" + std::to_string(n) + "-r" + std::to_string(rep);
        SCOPED_TRACE(p + "/" + name);
        ASSERT_TRUE(std::getline(lines, line));
        // 3 classes of n drawn; 3 writers of 3 classes tested; seed 7 for repeat 1, 8 for repeat 2.
        const std::vector<std::string> f = fields(line);
        ASSERT_EQ(f.size(), 13u) << line;  // the last, an empty error, is not counted
        EXPECT_EQ(std::vector<std::string>(f.begin(), f.begin() + 6),
                  (std::vector<std::string>{p, std::to_string(n), std::to_string(rep), std::to_string(6 + rep),
                                            std::to_string(3 * n), "9"}));
        EXPECT_EQ(f[12], "1");
        const fs::path job = out + "/" + p + "/" + name;
        const std::string control = "Train on columns 1 - 32767 in " + (job / "train.dat").string() +
                                    "\nGuess columns 1 - 32767 in " + test + "\n";
        EXPECT_EQ(file_contents(job / "Control.txt"), control);
        // n samples of each class, each of another writer.
        std::istringstream table(file_contents(job / "train.samples.tsv"));
        std::map<std::string, std::set<std::string>> writers;
        std::getline(table, line);
        while (std::getline(table, line)) writers[line.substr(0, 2)].insert(line.substr(line.find('W'), 2));
        EXPECT_EQ(writers.size(), 3u);
        for (const auto& [code, w] : writers) EXPECT_EQ(w.size(), static_cast<std::size_t>(n)) << code;
        // The job by hand, from a copy of its directory: the same answers.
        TempDir by_hand;
        by_hand.write("Control.txt", control);
        const ProgramRun h =
            run_program(std::string(PROGRAMS_DIR) + "/" + p, by_hand.path(), {"--answers", "answers.tsv"});
        EXPECT_EQ(h.status, 1);
        EXPECT_EQ(file_contents(by_hand.file("answers.tsv")), file_contents(job / "answers.tsv"));
      }
  EXPECT_FALSE(std::getline(lines, line));
  // The tables hold the largest N's first repeat: one row per program.
  const std::string results = file_contents(out + "/results.csv");
  EXPECT_EQ(std::count(results.begin(), results.end(), '\n'), 3);
  EXPECT_EQ(file_contents(out + "/corrtest/answers.tsv"), file_contents(out + "/corrtest/n5-r1/answers.tsv"));
  const std::string page = file_contents(out + "/report.html");
  for (const char* part : {"<section id=\"learning\">", "training samples per class (N)", "top-1 accuracy (%)",
                           "<th>N = 2</th><th>N = 5</th>"})
    EXPECT_NE(page.find(part), std::string::npos) << part;
  // Again with the same seed: the same files drawn and the same figures.
  ASSERT_EQ(run(learn("again")).status, 0);
  EXPECT_EQ(without_timing(file_contents(tmp.file("again/learning.csv"))), without_timing(csv));
  EXPECT_EQ(file_contents(tmp.file("again/codetest/n2-r2/train.dat")), file_contents(out + "/codetest/n2-r2/train.dat"));
  EXPECT_NE(file_contents(out + "/codetest/n2-r1/train.dat"), file_contents(out + "/codetest/n2-r2/train.dat"));
  // Planned, then run by --resume: the plan keeps every run's N, repeat and seed.
  std::vector<std::string> plan = learn("planned");
  plan.push_back("--plan");
  ASSERT_EQ(run(plan).status, 0);
  const ProgramRun planned = run({"evaluate", "--resume", tmp.file("planned")});
  ASSERT_EQ(planned.status, 0) << planned.err;
  EXPECT_EQ(planned.out.substr(0, planned.out.find('\n') + 1), "resuming 8 of 8 jobs (0 finished)\n");
  EXPECT_EQ(without_timing(file_contents(tmp.file("planned/learning.csv"))), without_timing(csv));
  // --force replaces it whole.
  std::vector<std::string> force = learn("out");
  force.push_back("--force");
  EXPECT_EQ(run(force).status, 0);
}

TEST_F(EvaluateLearning, OptionsThatDoNotGoTogetherAreRefused) {
  const std::string head = "gesturetool evaluate: ";
  const std::string train = tmp.file("train.dat"), test = tmp.file("test.dat");
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{train, test, "-o", "x", "--repeats", "3"}, "--repeats and --seed go with --train-per-class"},
      {{train, test, "-o", "x", "--seed", "3"}, "--repeats and --seed go with --train-per-class"},
      {{train, test, "-o", "x", "--train-per-class", "5", "--repeats", "0"},
       "--repeats: expected a whole number from 1 to 1000, got '0'"},
      {{train, test, "-o", "x", "--train-per-class", "5", "--seed", "-1"},
       "--seed: expected a whole number from 0 to 9223372036854775807, got '-1'"},
      {{"--folds", train, test, "-o", "x", "--train-per-class", "5"},
       "--train-per-class draws from one training file: not with --folds"},
      {{train, test, "-o", "x", "--train-per-class", "5", "--shards", "2"},
       "--train-per-class runs each program in one job: not with --shards"},
      {{"--collect", "x", "--train-per-class", "5"},
       "--collect takes no data files, -o, --plan, --programs, --recognizer, --allow-same or --train-per-class"},
      {{"--resume", "x", "-o", "y"}, "--resume takes only -j: the plan in DIR says the rest"},
      {{"--resume", "x", "--force"}, "--resume takes only -j: the plan in DIR says the rest"},
      {{"--resume", "x", "--collect", "x"}, "--resume, --job and --collect exclude each other"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"evaluate"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramRun r = run(args);
    EXPECT_EQ(r.status, 2) << c.error;
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), head + c.error + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(tmp.file("x"))) << c.error;
  }
}

// A stand-in nettest that keeps its state as nettest does: stopped, it saves SAVENET.ZUL and ends
// with 99; started beside a saved network, it says so and ends as a real program.
void stand_in(const TempDir& tmp, const std::string& bin) {
  fs::create_directories(bin);
  std::ofstream(bin + "/nettest") << "#!/bin/sh\n"
                                  << "if [ -f SAVENET.ZUL ]; then echo \"went on from $(cat SAVENET.ZUL)\" >&2; exec "
                                  << PROGRAMS_DIR << "/corrtest \"$@\"; fi\n"
                                  << "trap 'echo the saved network > SAVENET.ZUL; exit 99' TERM INT\n"
                                  << ": > " << tmp.file("training") << "\n"
                                  << "while :; do sleep 0.05; done\n";
  fs::permissions(bin + "/nettest", fs::perms::owner_all);
  fs::create_symlink(std::string(PROGRAMS_DIR) + "/corrtest", bin + "/corrtest");
}

TEST_F(EvaluateLearning, ResumeRunsOnlyTheJobsThatDidNotFinishAndNettestGoesOnFromItsSavedNetwork) {
  const std::string bin = tmp.file("bin"), out = tmp.file("out");
  stand_in(tmp, bin);
  RunOptions stop;
  stop.interrupt_after = 1.0, stop.interrupt_marker = "training";  // corrtest has ended by then
  const ProgramRun first = run({"evaluate", tmp.file("train.dat"), tmp.file("test.dat"), "-o", out, "--programs",
                                "corrtest,nettest", "--bin", bin, "-j", "2"},
                               stop);
  ASSERT_TRUE(first.interrupted);
  EXPECT_EQ(first.status, 130);
  EXPECT_EQ(first.out, "");
  EXPECT_EQ(first.err, "gesturetool evaluate: stopped by signal 2; no result written; the job directories stay in " +
                           out + " (--resume " + out + " runs the rest)\n");
  EXPECT_EQ(file_contents(out + "/nettest/SAVENET.ZUL"), "the saved network\n");
  EXPECT_EQ(file_contents(out + "/nettest/run.txt").substr(0, 10), "status 99\n");
  const std::string corrtest_run = file_contents(out + "/corrtest/run.txt");
  ASSERT_EQ(corrtest_run.substr(0, 9), "status 1\n");

  // Data changed since the plan: refused, nothing run.
  const std::string test = file_contents(tmp.file("test.dat"));
  tmp.write("test.dat", test + "x");
  const ProgramRun changed = run({"evaluate", "--resume", out});
  EXPECT_EQ(changed.status, 2);
  EXPECT_EQ(changed.err.substr(0, changed.err.find(" (")),
            "gesturetool evaluate: " + tmp.file("test.dat") + ": changed since the plan");
  EXPECT_EQ(changed.err.substr(changed.err.size() - 14), "; nothing run\n");
  EXPECT_EQ(file_contents(out + "/nettest/run.txt").substr(0, 10), "status 99\n");
  tmp.write("test.dat", test);

  const ProgramRun resumed = run({"evaluate", "--resume", out});
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_EQ(resumed.out.substr(0, resumed.out.find('\n') + 1), "resuming 1 of 2 jobs (1 finished)\n");
  EXPECT_EQ(file_contents(out + "/nettest/stderr.txt"), "went on from the saved network\n");
  EXPECT_EQ(file_contents(out + "/corrtest/run.txt"), corrtest_run);  // not run again
  EXPECT_EQ(file_contents(out + "/nettest/answers.tsv"), file_contents(out + "/corrtest/answers.tsv"));
  const std::string results = file_contents(out + "/results.csv");
  EXPECT_NE(results.find("\nnettest,,9,"), std::string::npos) << results;
  // Everything finished: nothing runs, the results are collected again.
  const ProgramRun again = run({"evaluate", "--resume", out});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out.substr(0, again.out.find('\n') + 1), "resuming 0 of 2 jobs (2 finished)\n");
  EXPECT_EQ(again.out.substr(again.out.find('\n') + 1), resumed.out.substr(resumed.out.find('\n') + 1));
}

TEST_F(EvaluateLearning, ResumeRefusesWhatIsNoEvaluation) {
  fs::create_directories(tmp.file("plain"));
  const ProgramRun r = run({"evaluate", "--resume", tmp.file("plain")});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "gesturetool evaluate: " + tmp.file("plain") +
                       ": no evaluate.txt (not a directory that gesturetool evaluate made); nothing run\n");
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(fs::is_empty(tmp.file("plain")));
  EXPECT_FALSE(fs::exists(tmp.file("plain.lock")));
}

}  // namespace
}  // namespace gesture
