// codetest and codetest2 end to end: whole standard output, error stream and exit status.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "e2e.h"

namespace {

const std::string BANNER = "VEXIL Harness V 1.1 (for Reduced Data Set) Recognizer: VOSKAR";
const std::string BANNER2 = "VEXIL Test Harness -- V 1.1 (for Reduced Data Set)";
const char* const CONTROL = "Train on columns 1 - 2 in f.dat\nGuess columns 3 - 3 in f.dat\n";

FixtureGesture rising() { return line_gesture(500, 500, 2, 1, 50); }
FixtureGesture falling() { return line_gesture(500, 500, 2, -1, 50); }
// A stem with a dot above it.
FixtureGesture dotted_stem() { return {line_gesture(500, 300, 0, 3, 60)[0], {{500, 250}}}; }

// 'A' and 'C' are written alike (they tie), 'B' has an empty second column, ':' is no filter code.
FixtureWriter sample_file() {
  FixtureWriter file;
  file.record_of('A', {rising(), rising(), rising()});
  file.record_of('B', {falling(), {}, falling()});
  file.record_of('C', {rising(), rising(), rising()});
  file.record_of('i', {dotted_stem(), dotted_stem(), dotted_stem()});
  file.record_of(':', {rising(), rising(), rising()});
  return file;
}

const std::string RUN_BODY =
    "\nReading datafile into memory... <A> <B> <C> <i> <:>\nTraining...\nSkipped char=B inst=1"
    "\nReading datafile into memory... <A> <B> <C> <i> <:>\nTesting..."
    // 'A' and 'C' share the credit of their tie; 'B' and 'i' take it whole.
    "\nScore: 3/4 = 75.0% in T seconds (R chars/sec)\n";

TEST(Codetest, TrainsAndRecognises) {
  const ProgramRun run = run_in_dir(CODETEST, CONTROL, sample_file());
  EXPECT_EQ(run.out, BANNER + "\nVoskar recog: PRE_ABS=90" + RUN_BODY);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 1);
}

TEST(Codetest2, TrainsAndRecognises) {
  const ProgramRun run = run_in_dir(CODETEST2, CONTROL, sample_file());
  EXPECT_EQ(run.out, BANNER2 + RUN_BODY);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 1);
}

TEST(Codetest, AnswersShowEachEditionsWeights) {
  // Every coder of weight 3 agrees: 14 x 3 in the first edition, 13 x 3 in the second. The dot
  // of the 'i' adds 1000, counted twice at the second position in the second edition.
  struct Case {
    const char* exe;
    std::string head;  // banner and start-up line
    std::string answers;
  };
  const Case cases[] = {
      {CODETEST, BANNER + "\nVoskar recog: PRE_ABS=90",
       "f.dat\t65\t3\t65\t42\t67\t42\t66\t0\t0.500000\n"
       "f.dat\t66\t3\t66\t42\t65\t0\t67\t0\t1.000000\n"
       "f.dat\t67\t3\t65\t42\t67\t42\t66\t0\t0.500000\n"
       "f.dat\t105\t3\t105\t1042\t-1\t0\t-1\t0\t1.000000\n"},
      {CODETEST2, BANNER2,
       "f.dat\t65\t3\t65\t39\t67\t39\t66\t0\t0.500000\n"
       "f.dat\t66\t3\t66\t39\t65\t0\t67\t0\t1.000000\n"
       "f.dat\t67\t3\t65\t39\t67\t39\t66\t0\t0.500000\n"
       "f.dat\t105\t3\t105\t2039\t-1\t0\t-1\t0\t1.000000\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("Control.txt", CONTROL);
    sample_file().save(dir.file("f.dat"));
    const ProgramRun run = run_program(c.exe, dir.path(), {"--answers", "answers.tsv"});
    EXPECT_EQ(mask_timing(run.out), c.head + RUN_BODY);
    EXPECT_EQ(run.status, 1);
    std::ifstream in(dir.file("answers.tsv"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), c.answers) << c.exe;
  }
}

TEST(Codetest, OddStrokesAreAnalysedNotCrashedOn) {
  // A stroke without points, one of 300 points swinging wide, and a one-point stroke, trained
  // and guessed by both programs.
  FixtureStroke swing;
  for (int k = 0; k < 300; ++k) swing.push_back({k % 2 == 0 ? 100 : 220, 100 + k});
  const FixtureGesture odd = {{}, swing, {{150, 150}}};
  FixtureWriter file;
  file.record_of('Z', {odd, odd});
  const char* control = "Train on columns 1 - 1 in f.dat\nGuess columns 2 - 2 in f.dat\n";
  const std::string body =
      "\nReading datafile into memory... <Z>\nTraining...\nReading datafile into memory... <Z>\nTesting..."
      "\nScore: 1/1 = 100.0% in T seconds (R chars/sec)\n";
  ProgramRun run = run_in_dir(CODETEST, control, file);
  EXPECT_EQ(run.out, BANNER + "\nVoskar recog: PRE_ABS=90" + body);
  EXPECT_EQ(run.status, 1);
  run = run_in_dir(CODETEST2, control, file);
  EXPECT_EQ(run.out, BANNER2 + body);
  EXPECT_EQ(run.status, 1);
}

TEST(Codetest, FatalErrors) {
  struct Case {
    const char* what;
    const char* exe;
    const char* control;  // null: no control file
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"no control file", CODETEST, nullptr, BANNER,
       "\n****Fatal Error: ***Could not open control file CONTROL.TXT!\n"},
      {"no control file", CODETEST2, nullptr, BANNER2,
       "\n****Fatal Error: ***Could not open control file CONTROL.TXT!\n"},
      {"missing data file", CODETEST, "Train on columns 1 - 2 in nothere.dat\n",
       BANNER, "\n****Fatal Error: \n***File nothere.dat not found!\n"},
      {"missing data file", CODETEST2, "Guess columns 1 - 2 in nothere.dat\n", BANNER2,
       "\n****Fatal Error: Could not open datafile for reading."},
  };
  for (const Case& c : cases) {
    const ProgramRun run = run_in_dir(c.exe, c.control, sample_file());
    EXPECT_EQ(run.out, c.out) << c.what << " " << c.exe;
    EXPECT_EQ(run.err, c.err) << c.what << " " << c.exe;
    EXPECT_EQ(run.status, 2) << c.what << " " << c.exe;
  }
}

}  // namespace
