// meantest end to end: whole standard output, error stream and exit status.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "e2e.h"

namespace {

// Printed without a trailing newline: each later message in the expected output brings its own
// leading newline.
const std::string BANNER = "VEXIL Harness V1.1 (for Reduced Data Set) Recognizer: TULMEN";

FixtureGesture across() { return line_gesture(500, 500, 4, 0, 40); }
FixtureGesture down() { return line_gesture(500, 500, 0, -4, 40); }
// Index 0 takes the single stroke out of each line, so that two one-stroke lines become one
// gesture of two strokes.
FixtureGesture cross() { return {line_gesture(500, 580, 4, 0, 40)[0], line_gesture(580, 500, 0, 4, 40)[0]}; }

// 'A' runs across, 'B' down, 'X' has two strokes; 'A' has an empty second column; ':' lies
// outside the codes the harness visits.
FixtureWriter sample_file() {
  FixtureWriter file;
  file.record_of('A', {across(), {}, line_gesture(500, 500, 4, 1, 40)});
  // The third column leans the other way from the second, so the guess is made on a shape that was
  // not trained.
  file.record_of('B', {down(), line_gesture(500, 500, 1, -4, 40), line_gesture(500, 500, -1, -4, 40)});
  file.record_of('X', {cross(), cross(), cross()});
  file.record_of(':', {across()});
  return file;
}

TEST(Meantest, TrainsAndRecognises) {
  const ProgramRun run =
      run_in_dir(MEANTEST, "Train on columns 1 - 2 in f.dat\nGuess columns 3 - 3 in f.dat\n", sample_file());
  // Two columns of three codes give six training slots; the empty one of 'A' is reported with inst
  // counted from 0, which leaves five Train lines. ':' is read (<:>) but never trained or scored.
  EXPECT_EQ(run.out, BANNER +
                         "\nReading datafile into memory... <A> <B> <X> <:>\nTraining..."
                         "\nTrain: 65\nSkipped char=A inst=1\nTrain: 66\nTrain: 66\nTrain: 88\nTrain: 88"
                         "\nReading datafile into memory... <A> <B> <X> <:>\nTesting..."
                         "\nScore: 3/3 = 100.0% in T seconds (R chars/sec)\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 1);
}

TEST(Meantest, SampleOfAnUntrainedStrokeCountScoresNothing) {
  // The answers log shows the one guess with weight 100 and the other presets untouched; without a
  // model of two strokes the preset guess -1 stays.
  FixtureWriter file;
  // Only column 2 has two strokes, while training on column 1 yields a one-stroke model.
  file.record_of('A', {across(), cross(), across()});
  TempDir dir;
  dir.write("Control.txt", "Train on columns 1 - 1 in f.dat\nGuess columns 1 - 3 in f.dat\n");
  file.save(dir.file("f.dat"));
  const ProgramRun run = run_program(MEANTEST, dir.path(), {"--answers", "answers.tsv"});
  EXPECT_EQ(mask_timing(run.out), BANNER +
                                      "\nReading datafile into memory... <A>\nTraining...\nTrain: 65"
                                      "\nReading datafile into memory... <A>\nTesting..."
                                      "\nScore: 2/3 = 66.7% in T seconds (R chars/sec)\n");
  // The guessed columns 1 - 3 include the trained column 1, hence the warning; the disjoint ranges
  // of the test above give none.
  EXPECT_EQ(run.err, overlap_warning(1, 3, 1, 1));
  EXPECT_EQ(run.status, 1);
  std::ifstream log(dir.file("answers.tsv"));
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string answers((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  // Columns are counted from 1 here, and the last field is 1 for a right guess and 0 for a wrong
  // one.
  EXPECT_EQ(answers,
            "f.dat\t65\t1\t65\t100\t-1\t0\t-1\t0\t1.000000\n"
            "f.dat\t65\t2\t-1\t100\t-1\t0\t-1\t0\t0.000000\n"
            "f.dat\t65\t3\t65\t100\t-1\t0\t-1\t0\t1.000000\n");
}

TEST(Meantest, NothingTrained) {
  const ProgramRun run = run_in_dir(MEANTEST, "Guess columns 1 - 1 in f.dat\n", sample_file());
  // ':' does have a sample in column 1, yet the total is 3, not 4.
  EXPECT_EQ(run.out, BANNER +
                         "\nReading datafile into memory... <A> <B> <X> <:>\nTesting..."
                         "\nScore: 0/3 = 0.0% in T seconds (R chars/sec)\n");
  EXPECT_EQ(run.status, 1);
}

TEST(Meantest, FatalErrors) { expect_harness_fatal_errors(MEANTEST, BANNER, sample_file()); }

}  // namespace
