// shapetest end to end: whole standard output, error stream and exit status.
#include <gtest/gtest.h>

#include <cmath>

#include "e2e.h"

namespace {

const std::string BANNER = "VEXIL Harness V 1.1 (for Reduced Data Set) Recognizer: KORVANE";

FixtureGesture across() { return line_gesture(100, 100, 10, 0, 20); }
FixtureGesture down() { return line_gesture(100, 100, 0, 10, 20); }
// 37 points in steps of 10 degrees on a circle of radius 100 about (200, 200). k = 36 comes back
// to (300, 200), which closes the ring, and neighbours lie about 17 units apart, well within a
// signed byte delta.
FixtureGesture ring() {
  FixtureStroke s;
  for (int k = 0; k <= 36; ++k) {
    s.push_back(
        {200 + static_cast<int>(100 * std::cos(k * M_PI / 18)), 200 + static_cast<int>(100 * std::sin(k * M_PI / 18))});
  }
  return {s};
}

// '/' goes across, '1' down, 'O' round; '1' has an empty column; ':' lies outside the filter.
FixtureWriter sample_file() {
  // '1' gets three instances and the others two, so column 3 exists for '1' alone.
  FixtureWriter file;
  file.record_of('/', {across(), across()});
  file.record_of('1', {down(), {}, down()});
  file.record_of('O', {ring(), ring()});
  file.record_of(':', {across(), across()});
  return file;
}

TEST(Shapetest, TrainsAndRecognises) {
  // Column 1 trains three samples. Of columns 2 and 3, '/' and 'O' fill just the second and '1'
  // just the third, which makes three guesses; the empty second instance of '1' is reported as
  // inst=1, counted from 0. ':' is read but neither trained nor guessed.
  const ProgramRun run =
      run_in_dir(SHAPETEST, "Train on columns 1 - 1 in f.dat\nGuess columns 2 - 3 in f.dat\n", sample_file());
  EXPECT_EQ(run.out, BANNER +
                         "\nReading datafile into memory... </> <1> <O> <:>\nTraining..."
                         "\nTrain: code=47\nTrain: code=49\nTrain: code=79"
                         "\nReading datafile into memory... </> <1> <O> <:>\nTesting..."
                         "\nGuess: start\nGuess: end 47 -1 -1"
                         "\nSkipped char=1 inst=1"
                         "\nGuess: start\nGuess: end 49 -1 -1"
                         "\nGuess: start\nGuess: end 79 -1 -1"
                         "\nScore: 3/3 = 100.0% in T seconds (R chars/sec)\n");
  EXPECT_EQ(run.err, "");
  // Status 1 is what a run that gets through its commands returns.
  EXPECT_EQ(run.status, 1);
}

TEST(Shapetest, GuessingWithoutTrainingScoresNothing) {
  // Without training the first guess keeps its preset -1, which matches no character, yet the
  // three guesses still count in the score: 0/3.
  const ProgramRun run = run_in_dir(SHAPETEST, "Guess columns 1 - 1 in f.dat\n", sample_file());
  EXPECT_EQ(run.out, BANNER +
                         "\nReading datafile into memory... </> <1> <O> <:>\nTesting..."
                         "\nGuess: start\nGuess: end -1 -1 -1\nGuess: start\nGuess: end -1 -1 -1"
                         "\nGuess: start\nGuess: end -1 -1 -1"
                         "\nScore: 0/3 = 0.0% in T seconds (R chars/sec)\n");
  EXPECT_EQ(run.status, 1);
}

TEST(Shapetest, OddGesturesRunThrough) {
  // Points beyond the 16-bit range of sums, a single point, strokes without points.
  FixtureWriter file;
  // The x values of the first instance run from 30000 to 30000 + 199 * 127 = 55273, which 16-bit
  // sums turn into 55273 - 65536 = -10263; y mirrors this.
  file.wrapping_record_of(
      'A',
      {line_gesture(30000, -30000, 127, -127, 200), {{{5, 5}}}, {{}, {}}, {{}, line_gesture(0, 0, 1, 1, 3)[0], {}}});
  const ProgramRun run = run_in_dir(SHAPETEST, "Train on columns 1 - 4 in f.dat\nGuess columns 1 - 4 in f.dat\n", file);
  // 'A' is the only code trained, so 65 is the expected answer for each shape, even for strokes
  // without points.
  EXPECT_EQ(run.out, BANNER +
                         "\nReading datafile into memory... <A>\nTraining..."
                         "\nTrain: code=65\nTrain: code=65\nTrain: code=65\nTrain: code=65"
                         "\nReading datafile into memory... <A>\nTesting..."
                         "\nGuess: start\nGuess: end 65 -1 -1\nGuess: start\nGuess: end 65 -1 -1"
                         "\nGuess: start\nGuess: end 65 -1 -1\nGuess: start\nGuess: end 65 -1 -1"
                         "\nScore: 4/4 = 100.0% in T seconds (R chars/sec)\n");
  // Training and guessing on the same columns still runs to the end; the overlap is reported on
  // the error stream.
  EXPECT_EQ(run.err, overlap_warning(1, 4, 1, 4));
  EXPECT_EQ(run.status, 1);
}

TEST(Shapetest, FatalErrorsEndWithStatus2) { expect_harness_fatal_errors(SHAPETEST, BANNER, sample_file()); }

}  // namespace
