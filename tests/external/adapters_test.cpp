// The two adapters of the project through exttest on a small fixture: three digits drawn as
// straight lines of different slopes, two training columns and one test column each.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "e2e.h"

namespace {

const std::string BANNER = "VEXIL Harness V 1.1 (for Reduced Data Set) Recognizer: external";
const std::string LOADED = "\nReading datafile into memory... <1> <2> <7>";

// '1' upright, '2' flat, '7' rising two across for one down; each at other places and sizes.
FixtureWriter three_slopes() {
  FixtureWriter file;
  file.record_of('1', {line_gesture(10, 10, 0, 3, 5), line_gesture(50, 20, 0, 2, 8), line_gesture(0, 0, 0, 5, 4)});
  file.record_of('2', {line_gesture(10, 10, 3, 0, 5), line_gesture(50, 20, 2, 0, 8), line_gesture(0, 0, 5, 0, 4)});
  file.record_of('7', {line_gesture(10, 10, 4, 2, 5), line_gesture(50, 20, 2, 1, 8), line_gesture(0, 0, 6, 3, 4)});
  return file;
}

ProgramRun run_adapter(const std::string& command, std::string& answers) {
  TempDir dir;
  dir.write("Control.txt", "Train on columns 1 - 2 in f.dat\nGuess columns 3 - 3 in f.dat\n");
  three_slopes().save(dir.file("f.dat"));
  ProgramRun run = run_program(EXTTEST, dir.path(), {"--recognizer", command, "--answers", "answers.tsv"});
  run.out = mask_timing(run.out);
  answers = file_contents(dir.file("answers.tsv"));
  return run;
}

// Each test sample is a training sample moved and scaled: nearest at distance 0 (weight 1000),
// then the other slopes by their distance, worked out on the resampled clouds (the farther ones
// weigh 0): from '1', '7' is 1.25 t^2 away per point and '2' 2 t^2; from '2', '7' 0.25 t^2, '1' 2 t^2;
// from '7', '2' 0.25 t^2, '1' 1.25 t^2.
TEST(Adapters, PythonNearestNeighbour) {
  std::string answers;
  const ProgramRun run = run_adapter(std::string("python3 ") + NEAREST_NEIGHBOUR, answers);
  EXPECT_EQ(run.out, BANNER + LOADED + "\nTraining..." + LOADED +
                         "\nTesting...\nScore: 3/3 = 100.0% in T seconds (R chars/sec)\n");
  EXPECT_EQ(run.err, "nearest_neighbour: 6 samples kept\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(answers,
            "f.dat\t49\t3\t49\t1000\t55\t0\t50\t0\t1.000000\n"
            "f.dat\t50\t3\t50\t1000\t55\t0\t49\t0\t1.000000\n"
            "f.dat\t55\t3\t55\t1000\t50\t0\t49\t0\t1.000000\n");
}

TEST(Adapters, Zinnia) {
#ifndef ZINNIA_ADAPTER
  GTEST_SKIP() << "libzinnia is not installed: the Zinnia adapter is not built";
#else
  std::string answers;
  const ProgramRun run = run_adapter(ZINNIA_ADAPTER, answers);
  // Zinnia's weights come from its SVM scores; its first guesses are what is checked.
  static const std::regex score(R"(Score: [0-9]+/3 = [0-9.]+%)");
  EXPECT_EQ(std::regex_replace(run.out, score, "Score: S"),
            BANNER + LOADED + "\nTraining..." + LOADED + "\nTesting...\nScore: S in T seconds (R chars/sec)\n");
  EXPECT_EQ(run.status, 1);
  static const std::regex first_guess(R"(f\.dat\t([0-9]+)\t3\t([0-9]+)\t1000\t[^\n]*\n)");
  const std::string firsts = std::regex_replace(answers, first_guess, "$1 $2\n");
  EXPECT_EQ(firsts, "49 49\n50 50\n55 55\n");
#endif
}

}  // namespace
