// gesturetool evaluate end to end: the built command runs the built programs on synthetic data in
// temporary directories; its files, output and status are compared with runs by hand.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "answers_log.h"
#include "datafile.h"
#include "fixture_writer.h"
#include "six_samples.h"
#include "run_program.h"
#include "synth.h"

namespace gesture {
namespace {

namespace fs = std::filesystem;

// Binary mode writes the bytes as given, and an existing file is replaced. The stream is a
// temporary, so it is closed at the end of the statement and the text is on disk before a program
// started next reads it.
void spit(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Writes a data file of synthetic samples. With `classes` empty the records stay as synthesize
// made them; otherwise a record stays only if its code, taken as a character, occurs in `classes`.
// ASSERT_EQ leaves just this helper on a write error, so the calling test goes on and fails there
// too.
void synth_file(const std::string& path, int writers, std::uint64_t seed, const std::string& classes = "") {
  auto records = synthesize(writers, seed);
  if (!classes.empty())
    std::erase_if(records, [&](const Record& r) { return classes.find(static_cast<char>(r.code)) == std::string::npos; });
  ASSERT_EQ(write_file(path, encode(Header{}, records)), "");
}

// An executable shell script in `dir`, standing in for a program.
void script(const fs::path& dir, const std::string& name, const std::string& body) {
  // No error if the directory exists, so a test can put several scripts into one bin directory.
  fs::create_directories(dir);
  spit(dir / name, "#!/bin/sh\n" + body);
  // The owner's execute bit is what lets the tool start the script as a program; a file fresh from
  // spit does not have it.
  fs::permissions(dir / name, fs::perms::owner_all);
}

// The score line without its timing, "Score: R/T = P%".
std::string score_of(const std::string& line) { return line.substr(0, line.find(" in ")); }

// Looks for `head` anywhere in the text, not just at a line's start, and returns the first match
// from there up to the newline. Callers therefore pass heads that fit one place, such as
// "codetest: Score: ", where the colon keeps codetest2's line from matching. Returns "" when
// nothing matches.
std::string line_starting(const std::string& text, const std::string& head) {
  const std::size_t at = text.find(head);
  if (at == std::string::npos) return "";
  // On a last line without newline the count becomes huge, and substr cuts it at the end of the
  // text.
  return text.substr(at, text.find('\n', at) - at);
}

// Gives each test a fresh temporary directory with a training file of six writers and a test file
// of three. A class has one sample per writer, so the 55 classes make 55 * 3 = 165 test samples,
// the count the rows are checked for. The two files must differ, since the tool refuses to test on
// its training data.
class Evaluate : public testing::Test {
 protected:
  void SetUp() override {
    synth_file(tmp.file("train.dat"), 6, 1);
    synth_file(tmp.file("test.dat"), 3, 2);
  }
  // The tool works in the temporary directory, so a test may name files either by bare names such
  // as "train.dat" or by full paths from tmp.file.
  ProgramRun run(const std::vector<std::string>& args, const RunOptions& options = {}) {
    return run_program(GESTURETOOL, tmp.path(), args, options);
  }
  // Builds the usual command line with full paths. `out` is a parameter so that one test can fill
  // several result directories, and `more` goes to the end, after the positional files and -o.
  std::vector<std::string> evaluate(const std::string& out, std::vector<std::string> more = {}) {
    std::vector<std::string> a = {"evaluate", tmp.file("train.dat"), tmp.file("test.dat"), "-o", tmp.file(out)};
    a.insert(a.end(), more.begin(), more.end());
    return a;
  }
  TempDir tmp;
};

// Runs the five programs once through the tool and once directly, each from the same control text,
// and compares score, control file, answers log and the start of the output.
TEST_F(Evaluate, GivesEachProgramTheScoreAndAnswersOfARunByHand) {
  const ProgramRun r = run(evaluate("out"));
  ASSERT_EQ(r.status, 0) << r.err;
  // The control file the tool is expected to write. Its range reaches far past the three columns a
  // class has here, so it takes in the whole file. The full paths matter: the answers log repeats
  // the test file's path, and the logs are compared byte for byte.
  const std::string control = "Train on columns 1 - 32767 in " + tmp.file("train.dat") + "\nGuess columns 1 - 32767 in " +
                              tmp.file("test.dat") + "\n";
  for (const std::string p : {"corrtest", "meantest", "shapetest", "codetest", "codetest2"}) {
    SCOPED_TRACE(p);
    // A new directory per program, so an answers log left by the program before cannot be mistaken
    // for this one's.
    TempDir by_hand;
    by_hand.write("Control.txt", control);
    const ProgramRun h = run_program(std::string(PROGRAMS_DIR) + "/" + p, by_hand.path(), {"--answers", "answers.tsv"});
    // The programs end with status 1 after a finished run. The tool treats that as success and
    // itself returns 0.
    ASSERT_EQ(h.status, 1);
    const std::string score = score_of(line_starting(h.out, "Score: "));
    ASSERT_FALSE(score.empty());
    // The tool puts the program's name before the score line. The time after " in " differs
    // between two runs, so score_of cuts it from both sides.
    EXPECT_EQ(score_of(line_starting(r.out, p + ": Score: ")), p + ": " + score);
    const fs::path job = tmp.file("out") + "/" + p;
    EXPECT_EQ(file_contents(job / "Control.txt"), control);
    EXPECT_EQ(file_contents(job / "answers.tsv"), file_contents(by_hand.file("answers.tsv")));
    // The score line in this output carries a time, so two whole outputs need not be equal; the
    // comparison stops after 200 bytes.
    EXPECT_EQ(file_contents(job / "stdout.txt").substr(0, 200), h.out.substr(0, 200));
    // The leading newline ties the match to the start of a row. The empty second field is the
    // fold, which a run without folds does not have; 165 is the sample count.
    EXPECT_NE(file_contents(tmp.file("out/results.csv")).find("\n" + p + ",,165,"), std::string::npos);
  }
  for (const char* f : {"results.csv", "results.json", "per_class.csv", "pairwise.csv", "report.html"})
    EXPECT_TRUE(fs::is_regular_file(tmp.file("out") + "/" + f)) << f;
  // Ten pairs of five programs, and 55 classes of five.
  const std::string pairs = file_contents(tmp.file("out/pairwise.csv"));
  // Five programs give 5 * 4 / 2 = 10 pairs, and the header line makes 11.
  EXPECT_EQ(std::count(pairs.begin(), pairs.end(), '\n'), 11);
  const std::string classes = file_contents(tmp.file("out/per_class.csv"));
  EXPECT_EQ(std::count(classes.begin(), classes.end(), '\n'), 1 + 5 * 55);
  // Nothing is left under a temporary name.
  for (const auto& e : fs::recursive_directory_iterator(tmp.file("out")))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

// Evaluates the same data whole and in three shards per program. Merging has to restore the order
// an unsharded log has, not just the same set of lines, because the files are compared as bytes.
TEST_F(Evaluate, ShardedRunsMergeToTheUnshardedAnswersByteForByte) {
  const std::vector<std::string> programs = {"--programs", "corrtest,meantest,shapetest,codetest,codetest2"};
  // Both vectors are taken by value, so appending leaves `programs` unchanged.
  auto with = [&](std::vector<std::string> a, std::vector<std::string> b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  ASSERT_EQ(run(evaluate("whole", programs)).status, 0);
  const ProgramRun r = run(evaluate("sharded", with(programs, {"--shards", "3", "-j", "4"})));
  ASSERT_EQ(r.status, 0) << r.err;
  for (const std::string p : {"corrtest", "meantest", "shapetest", "codetest", "codetest2"}) {
    SCOPED_TRACE(p);
    const fs::path s = tmp.file("sharded") + "/" + p;
    // Three shards of three columns: one column each, trained in full.
    for (int k = 1; k <= 3; ++k) {
      const std::string control = file_contents(s / ("shard-" + std::to_string(k)) / "Control.txt");
      // Shards 1 and 2 guess "1 - 1" and "2 - 2", while the last one guesses "3 - 32767": its open
      // end keeps a class with more columns than expected from losing samples.
      EXPECT_NE(control.find("Guess columns " + std::to_string(k) + " - " + (k == 3 ? "32767" : std::to_string(k))),
                std::string::npos)
          << control;
      EXPECT_NE(control.find("Train on columns 1 - 32767 in "), std::string::npos);
    }
    const std::string whole = file_contents(tmp.file("whole") + "/" + p + "/answers.tsv");
    // Without this check two empty logs would pass as equal.
    EXPECT_FALSE(whole.empty());
    EXPECT_EQ(file_contents(s / "answers.tsv"), whole);
    const std::string hand = file_contents(tmp.file("whole") + "/" + p + "/stdout.txt");
    // The sharded score has to be computed from the merged log, since each shard saw a third of
    // the samples. It is held against the score line the program itself printed in the whole run.
    EXPECT_EQ(score_of(line_starting(r.out, p + ": Score: ")), p + ": " + score_of(line_starting(hand, "Score: ")));
  }
}

// Bad arguments and bad data files must end in status 2 with one clear message, and before the
// output directory is made.
TEST_F(Evaluate, UnusableInputStopsBeforeAnyJob) {
  FixtureWriter().save(tmp.file("empty.dat"));  // a header and no record
  // The record announces two samples of code 65 and none follows, so the file ends too early.
  FixtureWriter().record(65, 2).save(tmp.file("cut.dat"));
  synth_file(tmp.file("fold with space.dat"), 2, 3);
  // `error` is compared as a prefix of the error output. An entry that ends in a newline fixes the
  // whole first line; one without leaves the rest of the message open. An entry needs at least
  // three arguments, because the failure text below prints args[1] and args[2].
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"evaluate", "nosuch.dat", "test.dat", "-o", "out"}, "gesturetool evaluate: nosuch.dat: No such file"},
      {{"evaluate", "cut.dat", "test.dat", "-o", "out"}, "gesturetool evaluate: cut.dat: "},
      {{"evaluate", "train.dat", "empty.dat", "-o", "out"}, "gesturetool evaluate: empty.dat: holds no samples\n"},
      {{"evaluate", "--folds", "train.dat", "-o", "out"}, "gesturetool evaluate: --folds needs at least 2 fold files"},
      {{"evaluate", "--folds", "train.dat", "test.dat", "empty.dat", "-o", "out"},
       "gesturetool evaluate: empty.dat: holds no samples\n"},
      {{"evaluate", "train.dat", "fold with space.dat", "-o", "out"},
       "gesturetool evaluate: fold with space.dat: the path holds white space"},
      {{"evaluate", "train.dat", "test.dat"}, "gesturetool evaluate: no -o DIR\n"},
      {{"evaluate", "train.dat", "-o", "out"}, "gesturetool evaluate: expected TRAIN.dat and TEST.dat"},
      {{"evaluate", "train.dat", "test.dat", "-o", "out", "--shards", "0"}, "gesturetool evaluate: --shards: expected"},
      {{"evaluate", "train.dat", "test.dat", "-o", "out", "--programs", "a,,b"}, "gesturetool evaluate: --programs:"},
      {{"evaluate", "--collect", "train.dat"}, "gesturetool evaluate: train.dat: no evaluate.txt"},
  };
  for (const auto& c : cases) {
    const ProgramRun r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.args[1] << " " << c.args[2];
    EXPECT_EQ(r.err.substr(0, c.error.size()), c.error);
    // The cases share one temporary directory, so this also ensures that the next case starts
    // without an output directory.
    EXPECT_FALSE(fs::exists(tmp.file("out")));
  }
}

TEST_F(Evaluate, ASecondRunIntoTheSameDirectoryNeedsForce) {
  const std::vector<std::string> one = {"--programs", "meantest"};
  ASSERT_EQ(run(evaluate("out", one)).status, 0);
  const std::string before = file_contents(tmp.file("out/results.csv"));
  const ProgramRun again = run(evaluate("out", one));
  EXPECT_EQ(again.status, 2);
  EXPECT_EQ(again.err, "gesturetool evaluate: " + tmp.file("out") +
                           " is not empty (an earlier evaluation?); --force replaces it\n");
  EXPECT_EQ(file_contents(tmp.file("out/results.csv")), before);
  // Another program than before, so that a row left over from the first run would show: codetest
  // must be there and meantest gone.
  const ProgramRun forced = run(evaluate("out", {"--programs", "codetest", "--force"}));
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_NE(file_contents(tmp.file("out/results.csv")).find("\ncodetest,"), std::string::npos);
  EXPECT_EQ(file_contents(tmp.file("out/results.csv")).find("\nmeantest,"), std::string::npos);
}

// One program fails and one works in the same evaluation. The failed one must keep its row with
// status and message, the other must get its figures, and the tool's own status tells that
// something failed.
TEST_F(Evaluate, AFailedProgramGetsItsRowAndTheOthersStillRun) {
  const fs::path bin = tmp.file("bin");
  // With --bin the tool looks for programs in that directory, so a real meantest has to stand
  // beside the failing script. The file is copied under a neighbouring name first, because the bin
  // directory does not exist yet; the copy keeps the execute permission.
  fs::copy_file(std::string(PROGRAMS_DIR) + "/meantest", bin.string() + "-meantest");
  fs::create_directories(bin);
  fs::rename(bin.string() + "-meantest", bin / "meantest");
  script(bin, "broken", "echo 'reading the model' >&2\necho '****Fatal Error: no model here' >&2\nexit 2\n");
  const ProgramRun r = run(evaluate("out", {"--programs", "broken,meantest", "--bin", bin.string()}));
  // Status 1 means that the evaluation ran to its end but a job failed; unusable arguments give 2.
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.out.find("meantest: Score: "), std::string::npos);
  const std::string csv = file_contents(tmp.file("out/results.csv"));
  EXPECT_NE(csv.find("\nbroken,,,,,,,,,,,,,,,"), std::string::npos) << csv;
  // The fields are status 2, an empty score and the error, followed by the empty columns from
  // writers to combines. The two error lines are joined by a space, so that the row stays on one
  // line.
  EXPECT_NE(csv.find(",2,,reading the model ****Fatal Error: no model here,,,,,,,,\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find("\nmeantest,,165,"), std::string::npos);
  EXPECT_TRUE(fs::is_directory(tmp.file("out/broken")));  // kept for a look
  // The job's own file keeps the error output as the program wrote it, with its line breaks; only
  // the table row is joined.
  EXPECT_EQ(file_contents(tmp.file("out/broken/stderr.txt")), "reading the model\n****Fatal Error: no model here\n");
  EXPECT_NE(file_contents(tmp.file("out/report.html")).find("no model here"), std::string::npos);
}

// What a program says reaches the page as text: a byte that is no UTF-8 and a control character
// each become U+FFFD, as in every page and picture gesturetool writes.
TEST_F(Evaluate, APageShowsWhatAProgramSaidAsText) {
  const fs::path bin = tmp.file("bin");
  // The shell's printf reads the numbers as octal: \351 is the byte E9 and \007 the bell. E9 would
  // open a three-byte UTF-8 character, but a space follows, so it is invalid. The angle brackets
  // and the ampersand test the escaping for HTML.
  script(bin, "broken", "printf 'caf\\351 <b> & \\007\\n' >&2\nexit 2\n");
  const ProgramRun r = run(evaluate("out", {"--programs", "broken", "--bin", bin.string()}));
  EXPECT_EQ(r.status, 1) << r.err;
  const std::string page = file_contents(tmp.file("out/report.html"));
  // EF BF BD is U+FFFD in UTF-8. It stands once for the bad byte and once for the bell, and the
  // markup characters come out as entities.
  EXPECT_NE(page.find("<span class=\"err\">caf\xEF\xBF\xBD &lt;b&gt; &amp; \xEF\xBF\xBD</span>"), std::string::npos)
      << page;
  EXPECT_EQ(page.find('\xE9'), std::string::npos);
}

// The end of a long error stream (400 bytes) is the whole end of its row: the next row keeps its line.
TEST_F(Evaluate, ALongErrorEndsItsRowAndTheNextRowKeepsItsLine) {
  const fs::path bin = tmp.file("bin");
  fs::create_directories(bin);
  fs::copy_file(std::string(PROGRAMS_DIR) + "/meantest", bin / "meantest");
  // Writes 600 letters without a newline: more than the 400 that are kept, and nothing that would
  // end the table row by itself.
  script(bin, "broken", "head -c 600 /dev/zero | tr '\\0' x >&2\nexit 2\n");
  const ProgramRun r = run(evaluate("out", {"--programs", "broken,meantest", "--bin", bin.string()}));
  EXPECT_EQ(r.status, 1) << r.err;
  const std::string row = line_starting(r.out, "broken ");
  // The rest of the row is compared as a whole, so the row must hold "...", the last 400 letters
  // and nothing after them.
  EXPECT_EQ(row.substr(row.find("  failed (exit status 2): ")), "  failed (exit status 2): ..." + std::string(400, 'x'));
  // The match starts with a newline, so it fails if the long error text runs into meantest's row.
  EXPECT_NE(r.out.find("\nmeantest   -          165 "), std::string::npos) << r.out;
}

// A name that cannot be found must stop the evaluation before a program is started, even when
// other names in the list are good. The message tells where the tool looked and, if one is near
// enough, which program may have been meant.
TEST_F(Evaluate, AMissingProgramStopsTheRunBeforeAnyJobWithTheNearestName) {
  const fs::path bin = tmp.file("bin");
  script(bin, "corrtest", "exit 1\n");
  script(bin, "meantest", "exit 1\n");
  // The tool prints resolved paths, so the expected text needs the same form; a ".." or a symbolic
  // link in the build path would otherwise make the strings differ.
  const std::string built = fs::weakly_canonical(PROGRAMS_DIR).string();
  const std::string beside = fs::weakly_canonical(fs::path(GESTURETOOL).parent_path()).string();
  const std::string looked = "(looked in " + built + ", " + beside + " and PATH)";
  // An empty `bin` means that --bin is not passed, and the message must then list the default
  // places. The suggestions cover a pair of swapped letters (corrtset), a name near nothing (zzz)
  // and a tie: codetest3 is one edit from both codetest and codetest2, and codetest is named.
  struct Case {
    std::string programs, bin, message;
  };
  for (const Case& c : std::vector<Case>{
           {"meantest,corrtset", bin.string(), "no program 'corrtset' (in " + bin.string() + "); did you mean 'corrtest'?"},
           {"meantest,zzz", bin.string(), "no program 'zzz' (in " + bin.string() + ")"},
           {"codetest,nettset", "", "no program 'nettset' " + looked + "; did you mean 'nettest'?"},
           {"codetest3", "", "no program 'codetest3' " + looked + "; did you mean 'codetest'?"},
       }) {
    SCOPED_TRACE(c.programs);
    std::vector<std::string> more = {"--programs", c.programs};
    if (!c.bin.empty()) more.insert(more.end(), {"--bin", c.bin});
    const ProgramRun r = run(evaluate("out", more));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "gesturetool evaluate: " + c.message + "\n");
    // The directory must not appear although the first program of each list exists, which shows
    // that the names are checked before the jobs are set up.
    EXPECT_FALSE(fs::exists(tmp.file("out")));
  }
}

// Interrupts an evaluation while its program is running, then checks the tool's status, that the
// child is gone, that no result file exists and that the job still has its record. The exec in the
// script matters: sleep takes over the shell's process id, so the id in slow.pid belongs to the
// process that has to be stopped.
TEST_F(Evaluate, InterruptStopsTheChildrenAndWritesNoResult) {
  const fs::path bin = tmp.file("bin");
  // A program that says where it is and then takes its time.
  script(bin, "slow", "echo $$ > " + tmp.file("slow.pid") + "\nexec sleep 30\n");
  RunOptions o;
  o.interrupt_after = 0.3;
  // The file the script writes as its first step, named relative to the working directory. It ties
  // the interrupt to a program that has really started.
  o.interrupt_marker = "slow.pid";
  const ProgramRun r = run(evaluate("out", {"--programs", "slow", "--bin", bin.string()}), o);
  // 128 + 2, the shell's way to report an end by signal 2 (SIGINT).
  EXPECT_EQ(r.status, 130);
  EXPECT_NE(r.err.find("gesturetool evaluate: stopped by signal 2; no result written"), std::string::npos) << r.err;
  const pid_t child = std::stoi(file_contents(tmp.file("slow.pid")));
  // Signal 0 sends nothing and just asks whether the process exists. A child that had ended but
  // was not waited for would still count as existing, so a failure here shows both.
  EXPECT_NE(kill(child, 0), 0);  // stopped and reaped
  for (const char* f : {"results.csv", "results.json", "per_class.csv", "pairwise.csv", "report.html"})
    EXPECT_FALSE(fs::exists(tmp.file("out") + "/" + f)) << f;
  // 143 is 128 + 15, so the tool ended the child with SIGTERM. The string "status 143\n" is 11
  // characters long.
  EXPECT_EQ(file_contents(tmp.file("out/slow/run.txt")).substr(0, 11), "status 143\n");
}

// The answers log of a program that guesses nothing, tested on every column of `path` by the
// harness of version 1.0 (every code from 0 to 255, as nettest's), and its score line.
std::string guessing_nothing(const std::string& path, std::string& score) {
  std::vector<std::uint8_t> bytes;
  // EXPECT and not ASSERT, because ASSERT can be used only in functions that return void.
  EXPECT_EQ(read_file(path, bytes), "");
  // The map sorts the codes, and so puts the log lines in ascending order of code, whatever order
  // the records have in the file.
  std::map<int, std::size_t> columns;
  for (const Record& r : parse(bytes).records) columns[store_slot(r.code)] = r.instances.size();
  std::string log;
  std::size_t n = 0;
  // Writes one line per sample: path, code, column counted from 1, three pairs of guess and weight
  // that are all 0, and credit 0. `n` rises with the lines, so the total in the score line agrees
  // with the log; the tool refuses a job where the two disagree.
  for (const auto& [code, count] : columns)
    for (std::size_t j = 1; j <= count && code <= 255; ++j, ++n)
      log += path + "\t" + std::to_string(code) + "\t" + std::to_string(j) + "\t0\t0\t0\t0\t0\t0\t0.000000\n";
  score = "Score: 0/" + std::to_string(n) + " = 0.0% in 0 seconds (0 chars/sec)";
  return log;
}

// Checks where the tool runs nettest and what it does afterwards: the work happens in a directory
// below the one given by the environment variable, the files are then found in the job's
// directory, and the memory directory is empty again.
TEST_F(Evaluate, NettestWorksOnAMemoryFileSystemAndItsFilesComeBack) {
  const fs::path bin = tmp.file("bin"), mem = tmp.file("mem");
  fs::create_directories(mem);
  std::string score;
  // The log is prepared here, so that the script only has to copy it. It must fit test.dat line by
  // line, or the tool would refuse the job and the status would not be 0.
  spit(tmp.file("nothing.tsv"), guessing_nothing(tmp.file("test.dat"), score));
  // Stands in for nettest: notes where it works, leaves a work file and an answers log there.
  script(bin, "nettest",
         "pwd > " + tmp.file("where.txt") + "\necho weights > w1.dat\ncp " + tmp.file("nothing.tsv") +
             " answers.tsv\necho; echo '" + score + "'\nexit 1\n");
  // Set in the test's own process, so that the tool inherits it, and unset right after the run, so
  // that tests that follow in this process do not see it.
  setenv("GESTURETOOL_MEMORY_DIR", mem.c_str(), 1);
  // Never sharded: each shard would train a network of its own from fresh weights.
  const ProgramRun r = run(evaluate("out", {"--programs", "nettest", "--bin", bin.string(), "--shards", "2"}));
  unsetenv("GESTURETOOL_MEMORY_DIR");
  EXPECT_FALSE(fs::exists(tmp.file("out/nettest/shard-1")));
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string where = file_contents(tmp.file("where.txt"));
  // The slash after the directory name makes sure that the program ran in a directory below it,
  // not in the directory itself or in one whose name merely starts alike.
  EXPECT_EQ(where.substr(0, mem.string().size() + 1), mem.string() + "/") << where;
  EXPECT_EQ(file_contents(tmp.file("out/nettest/w1.dat")), "weights\n");
  EXPECT_TRUE(fs::is_empty(mem));  // the copy on the memory file system is gone
}

// Three files of two writers each give 55 * 2 = 110 samples per fold and 330 in the mean row. Each
// fold tests on one file and trains on the other two.
TEST_F(Evaluate, FoldsTrainOnTheOtherFilesAndReportTheMean) {
  synth_file(tmp.file("f1.dat"), 2, 11), synth_file(tmp.file("f2.dat"), 2, 12), synth_file(tmp.file("f3.dat"), 2, 13);
  const ProgramRun r = run({"evaluate", "--folds", "f1.dat", "f2.dat", "f3.dat", "-o", "out", "--programs",
                            "corrtest,meantest"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Fold 2 leaves out f2.dat for training and guesses on it. The bare names from the command line
  // appear as full paths, since a job runs in its own directory.
  EXPECT_EQ(file_contents(tmp.file("out/corrtest/fold-2/Control.txt")),
            "Train on columns 1 - 32767 in " + tmp.file("f1.dat") + "\nTrain on columns 1 - 32767 in " +
                tmp.file("f3.dat") + "\nGuess columns 1 - 32767 in " + tmp.file("f2.dat") + "\n");
  const std::string csv = file_contents(tmp.file("out/results.csv"));
  for (const char* row : {"\ncorrtest,1,110,", "\ncorrtest,2,110,", "\ncorrtest,3,110,", "\ncorrtest,mean,330,",
                          "\nmeantest,mean,330,"})
    EXPECT_NE(csv.find(row), std::string::npos) << row << csv;
  // In results.json a fold is a number; the mean row is "mean".
  const nlohmann::json json = nlohmann::json::parse(file_contents(tmp.file("out/results.json")));
  // A program's folds come first and its mean after them, so with three folds entry 3 is the mean
  // of the first program. Its status 1 is the one a finished program returns.
  EXPECT_EQ(json["results"][0]["fold"], 1);
  EXPECT_EQ(json["results"][3]["fold"], "mean");
  EXPECT_EQ(json["results"][3]["status"], 1);
  // Each program's whole log is its folds' logs one after another.
  EXPECT_EQ(file_contents(tmp.file("out/meantest/answers.tsv")),
            file_contents(tmp.file("out/meantest/fold-1/answers.tsv")) + file_contents(tmp.file("out/meantest/fold-2/answers.tsv")) +
                file_contents(tmp.file("out/meantest/fold-3/answers.tsv")));
  EXPECT_NE(r.out.find("corrtest fold 3: Score: "), std::string::npos);
}

// The same data as TRAIN and TEST measures recall: refused unless asked for, and then said.
TEST_F(Evaluate, TheSameDataAsTrainAndTestIsRefusedUnlessAllowedAndThenSaid) {
  // A hard link is another name for the same file, while the copy is a different file with equal
  // bytes. The messages tell the two apart, so neither comparing names nor comparing file identity
  // alone would be enough.
  fs::create_hard_link(tmp.file("train.dat"), tmp.file("link.dat"));
  fs::copy_file(tmp.file("train.dat"), tmp.file("copy.dat"));
  const struct {
    std::string test, error;
  } cases[] = {
      {"train.dat", "train.dat and train.dat are the same file"},
      {"link.dat", "train.dat and link.dat are the same file"},
      {"copy.dat", "train.dat and copy.dat hold the same data"},
  };
  for (const auto& c : cases) {
    const ProgramRun r = run({"evaluate", "train.dat", c.test, "-o", "out", "--programs", "meantest"});
    EXPECT_EQ(r.status, 2) << c.test;
    EXPECT_EQ(r.err, "gesturetool evaluate: " + c.error +
                         ": the programs would be tested on samples they were trained on (recall, not accuracy); "
                         "--allow-same evaluates it so\n");
    EXPECT_FALSE(fs::exists(tmp.file("out")));
  }
  // With --allow-same the same input is evaluated, but the result must carry the warning both in
  // the printed text and in the report page.
  const ProgramRun r =
      run({"evaluate", "train.dat", "train.dat", "-o", "out", "--programs", "meantest", "--allow-same"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string note = tmp.file("train.dat") +
                           " is both a training and a test file: the programs are tested on samples they were trained "
                           "on, and the figures measure recall, not accuracy";
  // The newlines on both sides check that the note is a line of its own directly above the table's
  // header.
  EXPECT_NE(r.out.find("\nnote: " + note + "\nprogram "), std::string::npos) << r.out;
  EXPECT_NE(file_contents(tmp.file("out/report.html"))
                .find("<h2>Summary</h2>\n<p id=\"recall\" class=\"err\">" + note + "</p>"),
            std::string::npos);
}

// A file of codes the harness never visits (lower case from 'o' on) gives no sample to test.
void untested_file(const std::string& path) {
  FixtureWriter().record_of('x', {line_gesture(0, 0, 1, 1, 5), line_gesture(0, 0, 2, 1, 5)}).save(path);
}

// When nothing was tested, an accuracy of 0% would be a false figure. The table must say "no
// sample tested", results.csv must leave the fields empty and results.json must hold null. In a
// cross-validation such a fold must not pull the mean down.
TEST_F(Evaluate, ATestOfNoSampleGivesNoFigureAndStaysOutOfTheFoldMean) {
  untested_file(tmp.file("xx.dat"));
  ProgramRun r = run({"evaluate", "train.dat", "xx.dat", "-o", "out", "--programs", "meantest"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\nmeantest   -            0 no sample tested       no sample tested      "), std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("0.00%"), std::string::npos) << r.out;
  const std::string csv = file_contents(tmp.file("out/results.csv"));
  EXPECT_NE(csv.find("\nmeantest,,0,0.000000,,,,,,,,,"), std::string::npos) << csv;
  EXPECT_NE(file_contents(tmp.file("out/results.json"))
                .find("\"samples\": 0, \"credit\": 0.000000, \"top1\": null, "
                      "\"top1_interval\": [null, null]"),
            std::string::npos);
  EXPECT_NE(file_contents(tmp.file("out/report.html")).find("<td>0</td><td>0/0 = 0.0%</td><td>no sample tested</td>"),
            std::string::npos);
  // Three folds, the third of no sample: the mean is that of the first two.
  synth_file(tmp.file("f1.dat"), 2, 11), synth_file(tmp.file("f2.dat"), 2, 12), untested_file(tmp.file("f3.dat"));
  r = run({"evaluate", "--folds", "f1.dat", "f2.dat", "f3.dat", "-o", "cv", "--programs", "meantest"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Rows keyed by their fold field, which is enough because only one program ran; the header line
  // lands under the key "fold". Of the fields, 2 is the sample count, 4 is top1 and 7 is top1_sd.
  std::map<std::string, std::vector<std::string>> rows;
  std::istringstream in(file_contents(tmp.file("cv/results.csv")));
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string x; std::getline(fields, x, ',');) f.push_back(x);
    rows[f[1]] = f;
  }
  ASSERT_EQ(rows.count("mean"), 1u);
  EXPECT_EQ(rows["3"][2], "0");
  EXPECT_EQ(rows["3"][4], "");
  EXPECT_EQ(rows["mean"][2], std::to_string(std::stoll(rows["1"][2]) + std::stoll(rows["2"][2])));
  // The three numbers are printed with six decimals, so the mean of the printed values may differ
  // from the printed mean by a rounding error.
  EXPECT_NEAR(std::stod(rows["mean"][4]), (std::stod(rows["1"][4]) + std::stod(rows["2"][4])) / 2, 1e-6);
  // For two values the sample standard deviation is their distance divided by the square root of
  // 2: 0.90 and 0.80 would give 0.0707. A third fold counted as 0 would change both this and the
  // mean.
  EXPECT_NEAR(std::stod(rows["mean"][7]), std::abs(std::stod(rows["1"][4]) - std::stod(rows["2"][4])) / std::sqrt(2.0),
              1e-6);
}

// results.json is JSON whatever the bytes of a path or a message: those that are not UTF-8 become U+FFFD.
TEST_F(Evaluate, ResultsJsonIsValidWhateverTheBytesOfAPathOrMessage) {
  // E9 alone is not UTF-8. The name is legal for the file system, so the tool has to work with the
  // raw byte and replace it only in what it writes as JSON.
  const std::string name = "caf\xe9.dat";
  fs::copy_file(tmp.file("test.dat"), tmp.file(name));
  // Printing Control.txt as error output brings the test file's raw path into the message. FF and
  // FE, written in octal, are bytes that occur nowhere in UTF-8.
  script(tmp.file("bin"), "broken", "cat Control.txt >&2\nprintf '\\377\\376 bad' >&2\nexit 2\n");
  const ProgramRun r =
      run({"evaluate", "train.dat", name, "-o", "out\xff", "--programs", "broken", "--bin", tmp.file("bin")});
  EXPECT_EQ(r.status, 1) << r.err;
  const std::string json = file_contents(tmp.file("out\xff/results.json"));
  nlohmann::json parsed;
  // The parser throws on invalid UTF-8 as well as on broken syntax, so this one call checks both.
  ASSERT_NO_THROW(parsed = nlohmann::json::parse(json)) << json;
  const std::string error = parsed["results"][0]["error"];
  EXPECT_NE(error.find("/caf\xef\xbf\xbd.dat "), std::string::npos) << error;
  // Ten bytes: two replacement characters of three bytes each and " bad". Each of the two bad
  // bytes is replaced by itself, not the pair by one.
  EXPECT_EQ(error.substr(error.size() - 10), "\xef\xbf\xbd\xef\xbf\xbd bad");
}

// The data report.html embeds for its script, parsed.
nlohmann::json page_data(const std::string& page) {
  const std::string head = "<script type=\"application/json\" id=\"page-data\">";
  const std::size_t at = page.find(head);
  // A missing block gives JSON null, and the parse below, with exceptions turned off, gives a
  // discarded value for broken text. Neither is an object, so the caller's is_object check catches
  // both.
  if (at == std::string::npos) return nullptr;
  const std::size_t from = at + head.size();
  return nlohmann::json::parse(page.substr(from, page.find("</script>", from) - from), nullptr, false);
}

// A test file of long strokes and of samples of many strokes: each embedded with at most 400
// points (or its strokes' ends), the page bounded, and one frequent confusion kept from filling the contact sheet.
TEST_F(Evaluate, ReportSheetsAreBoundedForLongAndManyStrokes) {
  // Two classes, each hard in its own way: 60 samples of code 48 with one very long stroke, and
  // 300 samples of code 50 with 400 short strokes.
  FixtureWriter w;
  w.record(48, 60);
  for (int k = 0; k < 60; ++k) w.instance({line_gesture(0, 0, 1, k % 2, 20000).front()});
  w.record(50, 300);
  FixtureGesture many;
  // Two points per stroke make 800 points, which cannot be thinned to 400 without losing strokes
  // or their ends. This is the case for the second limit below.
  for (int s = 0; s < 400; ++s) many.push_back({{s, 0}, {s, 50}});
  for (int k = 0; k < 300; ++k) w.instance(many);
  w.save(tmp.file("long.dat"));
  FixtureWriter().record_of(49, {line_gesture(0, 0, 1, 1, 5)}).save(tmp.file("one.dat"));
  const ProgramRun r = run({"evaluate", "one.dat", "long.dat", "-o", "out", "--programs", "meantest"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string page = file_contents(tmp.file("out/report.html"));
  // The limit is 6 MiB. Embedding the long strokes in full would go far beyond it.
  EXPECT_LT(page.size(), std::size_t{6} << 20);
  const nlohmann::json data = page_data(page);
  ASSERT_TRUE(data.is_object()) << page.substr(0, 2000);
  ASSERT_EQ(data["samples"].size(), 360u);
  // Each sample at most 400 points, or the two ends of each of at most 400 strokes.
  for (const auto& s : data["samples"]) {
    std::size_t points = 0;
    // A stroke is stored as a flat list of coordinates, x and y in turn, so half its length is the
    // number of points.
    for (const auto& stroke : s[4]) points += stroke.size() / 2;
    // Up to 200 strokes the two ends of each fit into 400 points. Beyond that the limit is two
    // points per stroke, so 800 for the samples of 400 strokes.
    ASSERT_LE(points, s[4].size() > 200 ? 2 * s[4].size() : 400u) << s.dump().substr(0, 200);
    ASSERT_LE(s[4].size(), 400u);
  }
  // Two confusions (meantest, trained on one class, makes no guess here): ten of each, the most
  // frequent first.
  const nlohmann::json sheet = data["sheets"][0];
  // A pair holds the true code, the guessed code with -1 for no guess, how often it happened, and
  // the samples shown. The counts 300 and 60 are the full ones although ten samples of each are
  // shown, and more_pairs 0 says that no confusion was left out.
  ASSERT_EQ(sheet["pairs"].size(), 2u) << sheet.dump();
  EXPECT_EQ(sheet["pairs"][0][0], 50);
  EXPECT_EQ(sheet["pairs"][0][1], -1);
  EXPECT_EQ(sheet["pairs"][0][2], 300);
  EXPECT_EQ(sheet["pairs"][0][3].size(), 10u);
  EXPECT_EQ(sheet["pairs"][1][0], 48);
  EXPECT_EQ(sheet["pairs"][1][2], 60);
  EXPECT_EQ(sheet["pairs"][1][3].size(), 10u);
  EXPECT_EQ(sheet["more_pairs"], 0);
}

// The plan of programs `a` and `b` (not run: planned) trained on train.dat and tested on t.dat,
// whose codes 48 and 49 have three samples each; the answers logs' lines name t.dat as `T`.
class EvaluateCollect : public testing::Test {
 protected:
  // Only makes a plan: --plan writes the job directories and runs nothing, so `a` and `b` need not
  // exist as programs. The tests then write the files a run would have left. A failed ASSERT here
  // keeps the test body from running.
  void SetUp() override {
    save_six_samples(d.file("t.dat"));
    save_one_training_sample(d.file("train.dat"));
    const ProgramRun p = run({"evaluate", "train.dat", "t.dat", "-o", "out", "--programs", "a,b", "--plan"});
    ASSERT_EQ(p.status, 0) << p.err;
  }
  ProgramRun run(const std::vector<std::string>& args) { return run_program(GESTURETOOL, d.path(), args); }
  // What program `name` left: its log (T standing for t.dat's path), exit status 1, its score line.
  void finished(const std::string& name, const std::string& log, const std::string& score) {
    std::string text = log;
    // Replaces the letter and keeps the tab. The loop ends because the inserted path ends in a
    // small "t" and so never forms "T" and a tab again.
    for (std::size_t at; (at = text.find("T\t")) != std::string::npos;) text.replace(at, 1, d.file("t.dat"));
    d.write("out/" + name + "/answers.tsv", text);
    // The collected times follow from these numbers: 2.5 s in total less the 1 second in the score
    // line gives 1.5 s of training and 1.0 s of testing.
    d.write("out/" + name + "/run.txt", "status 1\nwall_s 2.500\npeak_rss_kb 2048\n");
    d.write("out/" + name + "/stdout.txt", "banner\nScore: " + score + " in 1 seconds (6 chars/sec)\n");
  }
  ProgramRun collect() { return run({"evaluate", "--collect", "out"}); }
  TempDir d;
};

// a: right on samples 1-4, top-3 on 6, credit 4.4; b: right on 1 and 5, a "none" guess on 2.
const std::string kLogA =
    "T\t48\t1\t48\t100\t-1\t0\t-1\t0\t1.000000\nT\t48\t2\t48\t100\t-1\t0\t-1\t0\t1.000000\n"
    "T\t48\t3\t48\t100\t-1\t0\t-1\t0\t1.000000\nT\t49\t1\t49\t100\t-1\t0\t-1\t0\t1.000000\n"
    "T\t49\t2\t48\t100\t-1\t0\t-1\t0\t0.000000\nT\t49\t3\t48\t60\t49\t40\t-1\t0\t0.400000\n";
// Fields after the path are code, column, three pairs of guess and weight, and credit. The credit
// is the right code's share of the weights: in the last line of the log above, 49 has 40 of 60 +
// 40, so 0.4. A code of 0 in first place is "no guess", and -1 fills a place not used.
const std::string kLogB =
    "T\t48\t1\t48\t100\t-1\t0\t-1\t0\t1.000000\nT\t48\t2\t0\t0\t0\t0\t0\t0\t0.000000\n"
    "T\t48\t3\t49\t100\t-1\t0\t-1\t0\t0.000000\nT\t49\t1\t48\t100\t-1\t0\t-1\t0\t0.000000\n"
    "T\t49\t2\t49\t100\t-1\t0\t-1\t0\t1.000000\nT\t49\t3\t48\t100\t-1\t0\t-1\t0\t0.000000\n";

// Two answers logs collected: every number of the results follows from them.
TEST_F(EvaluateCollect, ResultsOfTwoAnswersLogsWorkedByHand) {
  // The score has to agree with the log or the job is refused. Here the credits add up to 4 + 0.4
  // = 4.4, and 4.4 / 6 is 73.3%, while the count before the slash is printed as a whole number.
  finished("a", kLogA, "4/6 = 73.3%");
  finished("b", kLogB, "2/6 = 33.3%");
  const ProgramRun r = collect();
  ASSERT_EQ(r.status, 0) << r.err;
  // Wilson: 4/6 -> 0.299993-0.903229, 5/6 -> 0.436497-0.969947, 2/6 -> 0.096771-0.700007.
  // AURC: a's one answer of first weight 60 (margin 0.2) is wrong, of the five at 100 (margin 1)
  // one: 5/6 * 1/5 + 1/6 * 2/6 = 4/18; b's no guess goes first, then five at 100 with three
  // wrong: 5/6 * 3/5 + 1/6 * 4/6 = 11/18; alike by either ranking.
  EXPECT_EQ(file_contents(d.file("out/results.csv")),
            "program,fold,samples,credit,top1,top1_low,top1_high,top1_sd,top3,top3_low,top3_high,top3_sd,"
            "chars_per_sec,train_s,test_s,wall_s,peak_rss_kb,status,score,error,writers,top1_writers_low,"
            "top1_writers_high,top3_writers_low,top3_writers_high,aurc_first_weight,aurc_margin,combines\n"
            "a,,6,4.400000,0.666667,0.299993,0.903229,,0.833333,0.436497,0.969947,,6.0,1.500,1.000,2.500,2048,1,"
            "Score: 4/6 = 73.3% in 1 seconds (6 chars/sec),,,,,,,0.222222,0.222222,\n"
            "b,,6,2.000000,0.333333,0.096771,0.700007,,0.333333,0.096771,0.700007,,6.0,1.500,1.000,2.500,2048,1,"
            "Score: 2/6 = 33.3% in 1 seconds (6 chars/sec),,,,,,,0.611111,0.611111,\n");
  // a alone right on 3 samples, b alone on 1: p = 2 (1 + 4) / 16, alone in its family for Holm;
  // a's top-1 exceeds b's by (3 - 1)/6. No sample table: nothing over writers.
  EXPECT_EQ(file_contents(d.file("out/pairwise.csv")),
            "program_a,program_b,samples,a_only,b_only,p_value,p_value_holm,writers,top1_difference,"
            "top1_difference_low,top1_difference_high,writers_p_value,writers_p_value_holm,verdict\n"
            "a,b,6,3,1,0.625,0.625,,0.333333,,,,,not shown to differ\n");
  // For code 49, `a` is right on the first sample and has the right code second on the third, so
  // top-1 is 1/3 and top-3 is 2/3. `b` gains nothing in top-3, because its wrong answers hold no
  // second guess.
  EXPECT_EQ(file_contents(d.file("out/per_class.csv")),
            "program,code,character,samples,top1,top3\n"
            "a,48,0,3,1.000000,1.000000\na,49,1,3,0.333333,0.666667\n"
            "b,48,0,3,0.333333,0.333333\nb,49,1,3,0.333333,0.333333\n");
  EXPECT_NE(r.out.find("a          b                 6        3        1     0.6250\n"), std::string::npos) << r.out;
}

// Takes `count` lines starting at line `from`, counted from 0, each with its newline. Tests use it
// to build damaged logs; lines_of(log, 0, 5), for example, is a log of six without its last line.
std::string lines_of(const std::string& log, std::size_t from, std::size_t count) {
  std::istringstream in(log);
  std::string out, line;
  for (std::size_t k = 0; std::getline(in, line); ++k)
    if (k >= from && k < from + count) out += line + "\n";
  return out;
}

// The credit, top-1 and top-3 lines of `gesturetool report`, as "credit C, top-1 T1, top-3 T3"
// in percent; "" when it printed none.
std::string report_figures(const std::string& out) {
  const std::string c = line_starting(out, "credit:"), t1 = line_starting(out, "top-1 accuracy:"),
                    t3 = line_starting(out, "top-3 accuracy:");
  // The figure is the last word of its line, so the text before it may change without breaking the
  // comparison.
  auto value = [](const std::string& line) { return line.substr(line.find_last_of(' ') + 1); };
  if (c.empty() || t1.empty() || t3.empty()) return "";
  return "credit " + value(c) + ", top-1 " + value(t1) + ", top-3 " + value(t3);
}

// The same figures from the row of `program` in results.csv (samples, credit, top1 and top3).
std::string results_figures(const std::string& csv, const std::string& program) {
  // The newline before and the comma after the name fit one program's row and keep codetest from
  // matching codetest2.
  const std::size_t at = csv.find("\n" + program + ",");
  if (at == std::string::npos) return "";
  const std::string row = csv.substr(at + 1, csv.find('\n', at + 1) - at - 1);
  std::vector<std::string> f;
  std::stringstream in(row);
  for (std::string x; std::getline(in, x, ',');) f.push_back(x);
  // A failed or refused job has an empty sample count and so no figures. The size check covers
  // f[8], the last field read below.
  if (f.size() < 9 || f[2].empty()) return "";
  const double n = std::stod(f[2]);
  auto pc = [](double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.2f%%", 100 * v);
    return std::string(b);
  };
  // The credit column holds a sum and has to be divided by the samples, while top1 and top3 are
  // fractions already. For `a` that is 4.4 / 6 = 73.33%, 66.67% and 83.33%.
  return "credit " + pc(std::stod(f[3]) / n) + ", top-1 " + pc(std::stod(f[4])) + ", top-3 " + pc(std::stod(f[8]));
}

// report and --collect read one log alike: the same figures, or the same line refused.
TEST_F(EvaluateCollect, ReportAndCollectGiveTheSameFiguresOrTheSameError) {
  // An entry has either figures or an error. In the second, weights -60 and 100 give 100 / 40 =
  // 2.5, so the sum is 4 + 2.5 and the credit 6.5 / 6 = 108.33%. In the third, three right answers
  // and one half make 3.5 / 6 = 58.33%, and the tie at weight 5 counts for top-3 but not for
  // top-1.
  const struct {
    const char* what;
    std::string log, figures, error;
  } cases[] = {
      {"a log as the programs write it", kLogA, "credit 73.33%, top-1 66.67%, top-3 83.33%", ""},
      // A negative weight is the harness's to write: a credit of 2.5, read as such.
      {"a credit above 1", lines_of(kLogA, 0, 5) + "T\t49\t3\t48\t-60\t49\t100\t-1\t0\t2.500000\n",
       "credit 108.33%, top-1 66.67%, top-3 83.33%", ""},
      {"no guess as code 0 and as -1",
       lines_of(kLogA, 0, 3) + "T\t49\t1\t0\t0\t0\t0\t0\t0\t0.000000\nT\t49\t2\t-1\t0\t-1\t0\t-1\t0\t0.000000\n" +
           "T\t49\t3\t0\t5\t49\t5\t-1\t0\t0.500000\n",
       "credit 58.33%, top-1 50.00%, top-3 66.67%", ""},
      {"a line cut short", kLogA.substr(0, kLogA.size() - 1), "", "line 6: cut short (no line end)"},
      {"a credit the weights do not give", lines_of(kLogA, 0, 5) + "T\t49\t3\t48\t60\t49\t40\t-1\t0\t0.500000\n", "",
       "line 6: credit 0.500000 where the weights give 0.400000"},
      {"a weight of 17 bits", lines_of(kLogA, 0, 5) + "T\t49\t3\t48\t60\t49\t40000\t-1\t0\t0.400000\n", "",
       "line 6: w2: expected a 16-bit integer, got '40000'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<AnswerLine> lines;
    double right = 0;
    if (parse_answers(c.log, lines).empty())
      for (const AnswerLine& a : lines) right += answer_credit(a);
    // The score line is computed from the log itself, so a good log is not refused for a score
    // that disagrees. The first seven characters, "Score: ", are cut because finished writes them
    // again.
    finished("a", c.log, score_text(right, static_cast<double>(lines.size())).substr(7));
    finished("b", kLogB, "2/6 = 33.3%");
    const ProgramRun collected = collect(), reported = run({"report", "out/a/answers.tsv"});
    if (c.error.empty()) {
      ASSERT_EQ(collected.status, 0) << collected.err;
      ASSERT_EQ(reported.status, 0) << reported.err;
      EXPECT_EQ(report_figures(reported.out), c.figures);
      EXPECT_EQ(results_figures(file_contents(d.file("out/results.csv")), "a"), c.figures);
    } else {
      // The statuses differ by design: --collect refuses one job, still collects the others and
      // returns 1, while report has nothing else to work on and returns 2.
      EXPECT_EQ(collected.status, 1);
      EXPECT_EQ(collected.err, "gesturetool evaluate: refused a: out/a/answers.tsv: " + c.error + "\n");
      EXPECT_EQ(reported.status, 2);
      EXPECT_EQ(reported.err, "gesturetool report: out/a/answers.tsv: " + c.error + "\n");
    }
  }
}

// The programs' own logs: report gives each the figures of its row in results.csv.
TEST_F(Evaluate, ReportGivesEachProgramTheFiguresOfItsRow) {
  const ProgramRun r = run(evaluate("out"));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string csv = file_contents(tmp.file("out/results.csv"));
  for (const std::string p : {"corrtest", "meantest", "shapetest", "codetest", "codetest2"}) {
    SCOPED_TRACE(p);
    const ProgramRun rep = run({"report", tmp.file("out") + "/" + p + "/answers.tsv"});
    ASSERT_EQ(rep.status, 0) << rep.err;
    // Both helpers return "" when they find no figures, so without this check two failures would
    // compare as equal.
    EXPECT_NE(results_figures(csv, p), "");
    EXPECT_EQ(report_figures(rep.out), results_figures(csv, p));
  }
}

// A job of the plan not run yet is named with the command that runs it.
TEST_F(EvaluateCollect, AJobNotRunIsNamedWithTheCommandThatRunsIt) {
  // Only `a` gets its files; `b` stays as the plan left it.
  finished("a", kLogA, "4/6 = 73.3%");
  const ProgramRun r = collect();
  EXPECT_EQ(r.status, 1) << r.err;
  const std::string row = line_starting(r.out, "b ");
  // The text is compared to the end of the row, so the command must be complete and ready to be
  // copied.
  EXPECT_EQ(row.substr(row.find("  not run")), "  not run: out/b: gesturetool evaluate --job out/b runs it");
  EXPECT_NE(file_contents(d.file("out/results.csv")).find(",not run,,out/b: gesturetool evaluate --job out/b runs it,,,,,,,,\n"),
            std::string::npos);
}

// A job whose log or score line is not that of its test is refused by name, never collected.
TEST_F(EvaluateCollect, ADamagedJobIsRefusedByNameAndTheOthersAreCollected) {
  const std::string swapped =
      lines_of(kLogA, 0, 1) + lines_of(kLogA, 2, 1) + lines_of(kLogA, 1, 1) + lines_of(kLogA, 3, 3);
  // In the doubled and the foreign case the score agrees with the damaged log (8.8 / 12 = 73.3%
  // and 5.4 / 7 = 77.1%), so it is the comparison with the test file that has to find the damage.
  // In the last case the log is good and the score line is not.
  const struct {
    const char* what;
    std::string log, score, error;
  } cases[] = {
      {"cut at a line end", lines_of(kLogA, 0, 5), "4/6 = 73.3%",
       "answers.tsv: ends after 5 of the 6 samples the test gives (cut short)"},
      {"emptied", "", "0/0 = 0.0%", "answers.tsv: ends after 0 of the 6 samples the test gives (cut short)"},
      {"doubled", kLogA + kLogA, "9/12 = 73.3%",
       "answers.tsv: line 7: beyond the 6 samples the test gives (a doubled or foreign line)"},
      {"a foreign line", "/dev/zero\t48\t1\t48\t100\t-1\t0\t-1\t0\t1.000000\n" + kLogA, "5/7 = 77.1%",
       "answers.tsv: line 1: names '/dev/zero', not the test file of the plan"},
      {"two lines swapped", swapped, "4/6 = 73.3%",
       "answers.tsv: line 2: code 48 column 3 where the test gives code 48 column 2 (a doubled, foreign or missing "
       "line)"},
      {"a credit the weights do not give",
       lines_of(kLogA, 0, 4) + "T\t49\t2\t48\t100\t-1\t0\t-1\t0\t1.000000\n" + lines_of(kLogA, 5, 1), "5/6 = 90.0%",
       "answers.tsv: line 5: credit 1.000000 where the weights give 0.000000"},
      {"a score line of another log", kLogA, "6/6 = 100.0%",
       "stdout.txt: the score line \"Score: 6/6 = 100.0%\" does not agree with answers.tsv (Score: 4/6 = 73.3%)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    finished("a", c.log, c.score);
    finished("b", kLogB, "2/6 = 33.3%");
    const ProgramRun r = collect();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "gesturetool evaluate: refused a: out/a/" + c.error + "\n");
    const std::string csv = file_contents(d.file("out/results.csv"));
    // The figures are left empty, but time and memory come from run.txt and stay. The status field
    // says "refused" instead of a number.
    EXPECT_NE(csv.find("\na,,,,,,,,,,,,,,,2.500,2048,refused,,"), std::string::npos) << csv;
    EXPECT_NE(csv.find("out/a/" + c.error.substr(0, 24)), std::string::npos) << csv;
    EXPECT_NE(csv.find("\nb,,6,2.000000,"), std::string::npos) << csv;
    EXPECT_EQ(r.out.find("a: Score"), std::string::npos) << r.out;
  }
}

// The log of a test under either build's rules is believed (1.1: filtered codes, an instance
// without strokes skipped; 1.0, nettest's: every code, every instance), a mixture of the two not.
TEST_F(EvaluateCollect, TheLogOfEitherHarnessBuildIsBelievedAndNoMixture) {
  FixtureWriter()
      .record_of(48, {line_gesture(0, 0, 1, 1, 3), {}})
      .record_of('x', {line_gesture(0, 0, 1, 2, 3)})
      .save(d.file("u.dat"));
  ASSERT_EQ(run({"evaluate", "train.dat", "u.dat", "-o", "two", "--programs", "a", "--plan"}).status, 0);
  const std::string u = d.file("u.dat") + "\t";
  const std::string one = u + "48\t1\t48\t100\t-1\t0\t-1\t0\t1.000000\n",
                    two = u + "48\t2\t48\t100\t-1\t0\t-1\t0\t1.000000\n",
                    x = u + "120\t1\t48\t100\t-1\t0\t-1\t0\t0.000000\n";
  // The file has two samples of code 48, the second without strokes, and one of code 120. Version
  // 1.1 visits the first sample only, version 1.0 visits the three of them. The last entry
  // includes the code that 1.1 leaves out but not the empty sample that 1.0 includes, so it fits
  // neither.
  const struct {
    std::string log, score;
    int status;
  } cases[] = {{one, "1/1 = 100.0%", 0}, {one + two + x, "2/3 = 66.7%", 0}, {one + x, "1/2 = 50.0%", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log);
    d.write("two/a/answers.tsv", c.log);
    d.write("two/a/run.txt", "status 1\nwall_s 1.000\npeak_rss_kb 1024\n");
    d.write("two/a/stdout.txt", "banner\nScore: " + c.score + " in 0 seconds (2 chars/sec)\n");
    const ProgramRun r = run({"evaluate", "--collect", "two"});
    EXPECT_EQ(r.status, c.status) << r.err;
    // The expected prefix is 33 characters long; on success the error output is not compared.
    EXPECT_EQ(r.err.substr(0, c.status == 0 ? 0 : 33), c.status == 0 ? "" : "gesturetool evaluate: refused a: ");
  }
}

// A FIFO in the log's place is refused without being opened for a blocking read.
TEST_F(EvaluateCollect, AnAnswersLogThatIsNotARegularFileIsRefusedWithoutWaitingOnIt) {
  finished("a", kLogA, "4/6 = 73.3%");
  finished("b", kLogB, "2/6 = 33.3%");
  fs::remove(d.file("out/a/answers.tsv"));
  // Opening a FIFO for reading normally waits until a writer comes, so a tool that simply opened
  // the log would hang here.
  ASSERT_EQ(mkfifo(d.file("out/a/answers.tsv").c_str(), 0600), 0);
  // Whoever waits on the FIFO is let go after 3 s, by a writer that writes nothing.
  std::atomic<bool> done = false;
  // Sixty turns of 50 ms make 3 s, and the FIFO is opened only in the last turn. Without a reader
  // the non-blocking open fails at once, so this thread cannot get stuck; with one, opening and
  // closing gives the reader an end of file.
  std::thread writer([&] {
    for (int k = 0; k < 60 && !done; ++k) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const int fd = k >= 59 ? open(d.file("out/a/answers.tsv").c_str(), O_WRONLY | O_NONBLOCK) : -1;
      if (fd >= 0) return void(close(fd));
    }
  });
  const ProgramRun r = collect();
  // Set before the join, so that the thread stops after its current sleep instead of waiting out
  // the 3 s.
  done = true;
  writer.join();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "gesturetool evaluate: refused a: out/a/answers.tsv: not a regular file\n");
}

// Every name read back from evaluate.txt is checked before anything is read or written through it.
TEST_F(EvaluateCollect, NamesReadBackFromThePlanAreChecked) {
  finished("a", kLogA, "4/6 = 73.3%");
  finished("b", kLogB, "2/6 = 33.3%");
  // A directory beside the output directory. A unit named "../victim" would lead there, and its
  // answers.tsv would be read as a log or overwritten; its content is checked after each case.
  fs::create_directories(d.file("victim"));
  d.write("victim/answers.tsv", "mine\n");
  const std::string plan = file_contents(d.file("out/evaluate.txt"));
  // Works on a copy, so each case changes the original plan in one place. If `from` is not in the
  // plan, replace throws, and a change of the plan's format cannot turn a case into a test of
  // nothing.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string p = plan;
    p.replace(p.find(from), from.size(), to);
    return p;
  };
  const std::string unit_a = "unit\ta\t0\t" + d.file("t.dat") + "\t1-32767\n";
  // The units try a path that leaves the directory, a name with a slash, a test file the plan does
  // not list as data, columns that stop at 5, columns that skip 3, a repeated unit, and a plan
  // without its data lines. The number after the file name in the message is the line of the plan.
  const struct {
    std::string plan, error;
  } cases[] = {
      {replaced("unit\ta\t", "unit\t../victim\t"), "out/evaluate.txt:4: damaged\n"},
      {replaced("unit\ta\t", "unit\tx/a\t"), "out/evaluate.txt:4: damaged\n"},
      {replaced(unit_a, "unit\ta\t0\t/dev/zero\t1-32767\n"),
       "out/evaluate.txt:4: damaged (a test file the plan does not name as data)\n"},
      {replaced(unit_a, "unit\ta\t0\t" + d.file("t.dat") + "\t1-5\n"), "out/evaluate.txt:4: damaged\n"},
      {replaced(unit_a, "unit\ta\t0\t" + d.file("t.dat") + "\t1-2\t4-32767\n"), "out/evaluate.txt:4: damaged\n"},
      {replaced(unit_a, unit_a + unit_a), "out/evaluate.txt:5: damaged (a second unit of a)\n"},
      {"gesturetool evaluate plan 1\n" + unit_a,
       "out/evaluate.txt:2: damaged (a test file the plan does not name as data)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plan);
    d.write("out/evaluate.txt", c.plan);
    const ProgramRun r = collect();
    // A damaged plan makes the whole collection fail with status 2 and without results, unlike a
    // single bad job, which is left out with status 1.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "gesturetool evaluate: " + c.error);
    EXPECT_FALSE(fs::exists(d.file("out/results.csv")));
    EXPECT_EQ(file_contents(d.file("victim/answers.tsv")), "mine\n");
  }
}

// A data file changed after the plan is refused by the job and by --collect; the same bytes with
// a new time are the same data.
TEST_F(EvaluateCollect, DataChangedSinceThePlanIsRefused) {
  const std::string t = d.file("t.dat");
  const std::string planned = file_contents(t);
  // The same size, one point moved.
  FixtureWriter()
      .record_of(48, {line_gesture(0, 0, 1, 1, 3), line_gesture(0, 0, 1, 2, 3), line_gesture(0, 0, 2, 1, 3)})
      .record_of(49, {line_gesture(0, 0, 0, 1, 4), line_gesture(0, 0, 1, 0, 4), line_gesture(0, 0, 1, 4, 4)})
      .save(t);
  // With equal sizes a comparison of lengths finds nothing, so the refusals that follow must come
  // from the checksum.
  ASSERT_EQ(file_contents(t).size(), planned.size());
  const ProgramRun job = run({"evaluate", "--job", "out/a"});
  EXPECT_EQ(job.status, 2);
  EXPECT_EQ(job.err,
            "gesturetool evaluate: out/a: " + t + ": changed since the plan (its SHA-256 differs); nothing run\n");
  // This has to stand before the calls of finished below, because they write this very file.
  EXPECT_FALSE(fs::exists(d.file("out/a/run.txt")));
  finished("a", kLogA, "4/6 = 73.3%");
  finished("b", kLogB, "2/6 = 33.3%");
  ProgramRun r = collect();
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "gesturetool evaluate: " + t + ": changed since the plan (its SHA-256 differs)\n");
  EXPECT_FALSE(fs::exists(d.file("out/results.csv")));
  // Two extra bytes change the size, and the message then gives both sizes instead of speaking of
  // the checksum.
  d.write("t.dat", planned + "xy");
  EXPECT_EQ(collect().err, "gesturetool evaluate: " + t + ": changed since the plan (" +
                               std::to_string(planned.size()) + " bytes then, " + std::to_string(planned.size() + 2) +
                               " now)\n");
  d.write("t.dat", planned);  // written again: a new time, the planned bytes
  r = collect();
  EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
}  // namespace gesture

namespace gesture {
namespace {

// Finds a program as the shell does, by trying the entries of PATH in order, and returns the first
// path that may be executed. Returns "" if there is none, which the tests below take as a reason
// to skip.
std::string on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string rest = path ? path : "";
  // The condition includes rest.size(), and min puts the end where a colon is missing, so the last
  // entry is tried too. For "/a:/b" the pieces are 0-2 and 3-5, then `at` becomes 6 and the loop
  // ends.
  for (std::size_t at = 0; at <= rest.size();) {
    const std::size_t colon = std::min(rest.find(':', at), rest.size());
    const std::string p = rest.substr(at, colon - at) + "/" + name;
    if (access(p.c_str(), X_OK) == 0) return p;
    at = colon + 1;
  }
  return "";
}

// results.csv without the columns that hold times, rates and memory, which differ run by run.
std::string without_timings(const std::string& csv) {
  std::string out;
  std::istringstream in(csv);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string x; std::getline(fields, x, ',');) f.push_back(x);
    for (std::size_t k = 0; k < f.size(); ++k)
      if (k < 12 || k == 17) out += f[k] + ",";  // up to top3_sd, and the status
    out += "\n";
  }
  return out;
}

TEST_F(Evaluate, PlannedJobsRunByGnuParallelCollectToTheDirectResults) {
  // Runs one evaluation directly and once more as a plan whose jobs another program starts. Apart
  // from times and memory, the collected files must be the same as the direct ones.
  const std::string parallel = on_path("parallel");
  if (parallel.empty()) GTEST_SKIP() << "GNU parallel is not installed (tools/install-deps.sh installs it)";
  const std::vector<std::string> how = {"--programs", "corrtest,meantest,codetest", "--shards", "2"};
  ASSERT_EQ(run(evaluate("direct", how)).status, 0);
  // A directory name a shell would split or unquote: jobs.txt must quote it.
  const std::string planned = "it's planned";
  std::vector<std::string> plan = evaluate(planned, how);
  plan.push_back("--plan");
  const ProgramRun p = run(plan);
  ASSERT_EQ(p.status, 0) << p.err;
  // Three programs in two shards each make six jobs, one line each in jobs.txt.
  EXPECT_EQ(p.out, "wrote " + tmp.file(planned) + "/jobs.txt: 6 jobs; run them, then gesturetool evaluate --collect " +
                       tmp.file(planned) + "\n");
  const std::string jobs = file_contents(tmp.file(planned + "/jobs.txt"));
  EXPECT_EQ(std::count(jobs.begin(), jobs.end(), '\n'), 6);
  // Inside single quotes the shell has no escape, so the quote in the name is written by closing
  // the string, adding an escaped quote and opening it again.
  EXPECT_NE(jobs.find("' 'evaluate' '--job' '" + tmp.path() + "/it'\\''s planned/corrtest/shard-1'\n"), std::string::npos)
      << jobs;
  EXPECT_FALSE(fs::exists(tmp.file(planned + "/corrtest/shard-1/answers.tsv")));  // planned, not run
  // Runs the lines of jobs.txt as shell commands, three at a time. Its status is 0 only if no job
  // failed, so --job must return 0 for a program that finished with 1.
  const ProgramRun ran = run_program(parallel, tmp.path(), {"--will-cite", "-j", "3", "-a", tmp.file(planned + "/jobs.txt")});
  ASSERT_EQ(ran.status, 0) << ran.err;
  const ProgramRun c = run({"evaluate", "--collect", tmp.file(planned)});
  ASSERT_EQ(c.status, 0) << c.err;
  for (const std::string prog : {"corrtest", "meantest", "codetest"})
    EXPECT_EQ(file_contents(tmp.file(planned + "/" + prog + "/answers.tsv")), file_contents(tmp.file("direct/" + prog + "/answers.tsv")))
        << prog;
  for (const char* f : {"per_class.csv", "pairwise.csv"})
    EXPECT_EQ(file_contents(tmp.file(planned) + "/" + f), file_contents(tmp.file("direct/") + f)) << f;
  EXPECT_EQ(without_timings(file_contents(tmp.file(planned + "/results.csv"))),
            without_timings(file_contents(tmp.file("direct/results.csv"))));
}

// The report opened in a real browser: it loads, draws every picture and holds every table.
TEST_F(Evaluate, ReportPageLoadsInHeadlessChromium) {
  const std::string chromium = on_path("chromium");
  if (chromium.empty()) GTEST_SKIP() << "chromium is not installed (tools/install-deps.sh installs it)";
  const std::vector<std::string> programs = {"corrtest", "meantest", "shapetest"};
  ASSERT_EQ(run(evaluate("out", {"--programs", "corrtest,meantest,shapetest"})).status, 0);
  const std::string page = file_contents(tmp.file("out/report.html"));
  // Self-contained: nothing to fetch (the pictures are inline; the SVG namespace is a name, not a fetch).
  std::string fetched = page;
  // The namespace name is 26 characters long. It is erased from a copy, so that another "http" in
  // the page would be found, while `page` itself stays whole.
  for (std::size_t at; (at = fetched.find("http://www.w3.org/2000/svg")) != std::string::npos;) fetched.erase(at, 26);
  EXPECT_EQ(fetched.find("http"), std::string::npos);
  EXPECT_EQ(page.find("href="), std::string::npos);
  // The first argument is the limit in seconds for timeout. A profile directory of its own keeps
  // the run apart from a user's settings, the virtual time lets the page's timers finish without
  // real waiting, and --dump-dom prints the document as it is after its scripts ran.
  std::vector<std::string> args = {"120", chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                                   "--disable-background-networking", "--disable-component-update", "--disable-sync",
                                   "--user-data-dir=" + tmp.file("profile"), "--enable-logging=stderr", "--v=0",
                                   "--virtual-time-budget=10000", "--dump-dom"};
  // Chromium refuses to start as root while its sandbox is on.
  if (geteuid() == 0) args.push_back("--no-sandbox");
  args.push_back("file://" + tmp.file("out/report.html"));
  // When the time is up, timeout returns a status other than 0, so a browser that hangs fails the
  // check below instead of blocking the tests.
  const ProgramRun r = run_program("/usr/bin/timeout", tmp.path(), args);
  ASSERT_EQ(r.status, 0) << r.err;
  // The page's script ran to its end, and drew the contact sheets.
  EXPECT_NE(r.out.find("<body data-ready=\"1\">"), std::string::npos) << r.out.substr(0, 2000);
  // The browser logs to its error output, so script errors and blocked or failed loads appear
  // there as text even though the browser itself returns 0.
  for (const char* bad : {"Uncaught", "ERR_", "Not allowed to load", "Refused to"})
    EXPECT_EQ(r.err.find(bad), std::string::npos) << bad << "\n" << r.err;
  std::size_t rows = 0;
  // Moving one character past each match lets the search go on to the next row; one row per
  // program is expected.
  for (std::size_t at = 0; (at = r.out.find("<tr class=\"program\">", at)) != std::string::npos; ++at) ++rows;
  EXPECT_EQ(rows, programs.size());
  for (const std::string& p : programs) {
    EXPECT_NE(r.out.find("<tr class=\"program\"><td>" + p + "</td>"), std::string::npos) << p;
    EXPECT_NE(r.out.find("<svg class=\"heat\" id=\"heat-" + p + "\""), std::string::npos) << p;
    const std::size_t sheet = r.out.find("<div class=\"sheet\" id=\"sheet-" + p + "\"");
    ASSERT_NE(sheet, std::string::npos) << p;
    // The search starts at this program's sheet, so a sample drawn in an earlier sheet does not
    // count.
    EXPECT_NE(r.out.find("<figure class=\"sample\"", sheet), std::string::npos) << p;
  }
  EXPECT_NE(r.out.find("<table id=\"pairwise\">"), std::string::npos);
  EXPECT_NE(r.out.find("<table id=\"per-class\">"), std::string::npos);
  for (const char* part : {"<table id=\"reject\">", "<table id=\"disagreement\">", "<figure id=\"reject-first_weight\"><svg",
                           "<figure id=\"reject-margin\"><svg"})
    EXPECT_NE(r.out.find(part), std::string::npos) << part;
}

}  // namespace
}  // namespace gesture
