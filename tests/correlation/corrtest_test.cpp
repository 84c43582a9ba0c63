// corrtest end to end: whole standard output, error stream and exit status of normal runs and of
// every failure the harness reports.
#include <gtest/gtest.h>

#include <cstdlib>

#include "e2e.h"

namespace {

// Runs the CORRTEST program on small data files built in memory and compares what it prints and
// returns with literal text. A test fills a FixtureWriter, hands it to run_in_dir with the control
// text, and checks the ProgramRun that comes back; the control lines name the data file f.dat.
// Columns in control lines count from 1, while the inst numbers in the messages count from 0. A
// run that completes is expected to exit with 1 whatever its score, and a fatal error with 2.
const std::string BANNER = "VEXIL Harness V 1.1 (for Reduced Data Set) Recognizer: Pimbrel";

FixtureGesture rising() { return line_gesture(500, 500, 2, 1, 50); }
FixtureGesture falling() { return line_gesture(500, 500, 2, -1, 50); }

// 'A' rises, 'B' falls; 'A' has an empty second column; ':' lies outside the filter.
FixtureWriter sample_file() {
  FixtureWriter file;
  file.record_of('A', {rising(), {}, rising()});
  file.record_of('B', {falling(), falling(), falling()});
  file.record_of(':', {rising()});
  return file;
}

TEST(Corrtest, TrainsAndRecognises) {
  const ProgramRun run =
      run_in_dir(CORRTEST, "Train on columns 1 - 2 in f.dat\nGuess columns 3 - 3 in f.dat\n", sample_file());
  // The second column of 'A' is empty, so training reports it as inst=1 and skips it. ':' is
  // listed while reading but is neither trained nor tested, which leaves two samples to score. T
  // and R stand where the time and rate would be, so the match does not depend on speed.
  EXPECT_EQ(run.out, BANNER +
                         "\nReading datafile into memory... <A> <B> <:>\nTraining..."
                         "\n>For char 65 (A), number strokes = 1\nSkipped char=A inst=1"
                         "\n>For char 66 (B), number strokes = 1\n>For char 66 (B), number strokes = 1"
                         "\nReading datafile into memory... <A> <B> <:>\nTesting..."
                         "\n### CHAR finally evaluated as A with prob 100"
                         "\n### CHAR finally evaluated as B with prob 100"
                         "\nScore: 2/2 = 100.0% in T seconds (R chars/sec)\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 1);
}

// Regression: with 32-bit sums, a sample spanning some 32,000 units wrapped its sum of squares to
// a small positive number; its "similarity" with every sample of the same stroke count came out
// near 10 (prob about 1000) and it outvoted the true match.
TEST(Corrtest, LargeSampleDoesNotOutvoteTheRest) {
  // 300 points in steps of 107 or 108: resampled every sixth, 645 units apart, up to 31,705.
  FixtureStroke wide;
  // Multiplying before dividing keeps every sixth point exactly 645 units on: i = 6 gives 745 and
  // i = 294 gives 31,705. Steps of 645 / 6 = 107 would drift to 642. The squares about the
  // truncated mean 15,902 sum to 4,331,860,325 per axis, which 32 bits would wrap to 36,893,029.
  for (int i = 0; i < 300; ++i) wide.push_back({100 + i * 645 / 6, 100 + i * 645 / 6});
  FixtureWriter file;
  // Only 'A' has a second column, so the Guess line tests one sample. Both characters have one
  // stroke; otherwise the wide sample would not be compared with it at all.
  file.record_of('A', {rising(), rising()});
  file.record_of('B', {{wide}});
  const ProgramRun run =
      run_in_dir(CORRTEST, "Train on columns 1 - 1 in f.dat\nGuess columns 2 - 2 in f.dat\n", file);
  EXPECT_EQ(run.out, BANNER +
                         "\nReading datafile into memory... <A> <B>\nTraining..."
                         "\n>For char 65 (A), number strokes = 1\n>For char 66 (B), number strokes = 1"
                         "\nReading datafile into memory... <A> <B>\nTesting..."
                         "\n### CHAR finally evaluated as A with prob 100"
                         "\nScore: 1/1 = 100.0% in T seconds (R chars/sec)\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 1);
}

// HB_CORR_KERNEL forces a kernel: each one this processor has gives the run of TrainsAndRecognises
// whole; one it lacks, or a name that is no kernel, ends the run after the banner.
TEST(Corrtest, KernelFromTheEnvironment) {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  const bool has_avx2 = __builtin_cpu_supports("avx2");
  const bool has_avx512 = __builtin_cpu_supports("avx512f");
#else
  const bool has_avx2 = false;
  const bool has_avx512 = false;
#endif
  // This prefix goes with a known kernel that is unavailable, and the message then repeats the
  // value. An unknown name gets a fixed message without the value, so the escape sequence in the
  // last case must not reach the error stream. Names must match whole and in lower case.
  const std::string lacks = "\n*** Fatal Error:\nHB_CORR_KERNEL=";
  const struct {
    const char* value;
    bool runs;
    std::string err;  // when it does not run
  } cases[] = {
      {"portable", true, ""},
      {"avx2", has_avx2, lacks + "avx2: this processor or build lacks the kernel\n"},
      {"avx512", has_avx512, lacks + "avx512: this processor or build lacks the kernel\n"},
      {"", true, ""},  // unset in effect: the fastest kernel
      {"AVX2", false, "\n*** Fatal Error:\nHB_CORR_KERNEL names no kernel: expected avx512, avx2 or portable\n"},
      {"avx2\x1b[2J", false, "\n*** Fatal Error:\nHB_CORR_KERNEL names no kernel: expected avx512, avx2 or portable\n"},
  };
  // One expected text serves all kernels, so a kernel that changes a guess or a printed weight
  // fails here.
  const std::string trained = BANNER +
                              "\nReading datafile into memory... <A> <B> <:>\nTraining..."
                              "\n>For char 65 (A), number strokes = 1\nSkipped char=A inst=1"
                              "\n>For char 66 (B), number strokes = 1\n>For char 66 (B), number strokes = 1"
                              "\nReading datafile into memory... <A> <B> <:>\nTesting..."
                              "\n### CHAR finally evaluated as A with prob 100"
                              "\n### CHAR finally evaluated as B with prob 100"
                              "\nScore: 2/2 = 100.0% in T seconds (R chars/sec)\n";
  for (const auto& c : cases) {
    const std::string what = testing::PrintToString(std::string(c.value));  // escaped for the terminal
    // The variable has to be set before the program starts, and the 1 replaces a value already
    // there. It is removed straight after the run so that later tests do not inherit it.
    setenv("HB_CORR_KERNEL", c.value, 1);
    const ProgramRun run =
        run_in_dir(CORRTEST, "Train on columns 1 - 2 in f.dat\nGuess columns 3 - 3 in f.dat\n", sample_file());
    unsetenv("HB_CORR_KERNEL");
    EXPECT_EQ(run.out, c.runs ? trained : BANNER) << what;
    EXPECT_EQ(run.err, c.runs ? "" : c.err) << what;
    EXPECT_EQ(run.status, c.runs ? 1 : 2) << what;
  }
}

TEST(Corrtest, SampleWithUnknownStrokeCountScoresNothing) {
  FixtureWriter file;
  // Training sees only the one-stroke sample, so the two-stroke one finds no prototype to compare
  // with and the guess stays at code 0 with weight 0. Columns 3 to 9 do not exist in this record
  // and add nothing to the score.
  file.record_of('A', {rising(), {rising()[0], falling()[0]}});
  const ProgramRun run = run_in_dir(CORRTEST, "Train on columns 1 - 1 in f.dat\nGuess columns 2 - 9 in f.dat\n", file);
  // The explicit length is needed because the guessed character is a zero byte, where a plain C
  // string would end. Recount it when the text changes. The fragment stops before the time, which
  // varies.
  EXPECT_NE(run.out.find(std::string("\n### CHAR finally evaluated as \0 with prob 0\nScore: 0/1 = 0.0% in", 64)),
            std::string::npos);
  EXPECT_EQ(run.status, 1);
}

TEST(Corrtest, NoLinesScoreNothing) {
  // An empty control text is a valid run, unlike the null in FatalErrors, which means no file. The
  // last argument goes with runs that test nothing, whose time and rate are expected as a literal
  // 0.
  const ProgramRun run = run_in_dir(CORRTEST, "", sample_file(), true);
  EXPECT_EQ(run.out, BANNER + "\nScore: 0/0 = 0.0% in 0 seconds (0 chars/sec)\n");
  EXPECT_EQ(run.status, 1);
}

TEST(Corrtest, FileCutShortWarnsAndRunsOn) {
  FixtureWriter file;
  file.record_of('A', {rising()});
  // The record announces two samples but ends after one word, so both come out empty and are
  // skipped, while 'A' before it is still trained.
  file.record('B', 2).word(1);
  const ProgramRun run = run_in_dir(CORRTEST, "Train on columns 1 - 2 in f.dat\n", file, true);
  EXPECT_EQ(run.out, BANNER +
                         "\nReading datafile into memory... <A> <B>\nTraining..."
                         "\n>For char 65 (A), number strokes = 1"
                         "\nSkipped char=B inst=0\nSkipped char=B inst=1"
                         "\nScore: 0/0 = 0.0% in 0 seconds (0 chars/sec)\n");
  EXPECT_EQ(run.err, "\n***Warning: data file f.dat ends inside a record at byte 124!");
  EXPECT_EQ(run.status, 1);
}

TEST(Corrtest, FatalErrors) {
  struct Case {
    const char* what;
    const char* control;  // null: no control file
    FixtureWriter data;
    std::string out;
    std::string err;
  };
  // empty() starts without the header that a default FixtureWriter already has, so the words here
  // form the header themselves. The value 0x2121 passes the first check, which lets the 9 after it
  // reach the second.
  FixtureWriter bad_signature = FixtureWriter::empty();
  bad_signature.word(0x1234).word(6).word(1).word(0);
  FixtureWriter odd_header = FixtureWriter::empty();
  odd_header.word(0x2121).word(9).word(1).word(0);
  FixtureWriter negative_points;
  negative_points.record('A', 1).word(1).word(-4);
  const std::string reading = "\nReading datafile into memory...";
  // The expected output shows how far each run gets. In "column 0" the first line is valid, yet
  // only the banner appears: all control lines are checked before any is carried out. The negative
  // point count is found later, after the header has passed and <A> has been printed.
  const Case cases[] = {
      {"no control file", nullptr, sample_file(), BANNER,
       "\n****Fatal Error: ***Could not open control file CONTROL.TXT!\n"},
      {"missing data file", "Train on columns 1 - 2 in nothere.dat\n", sample_file(), BANNER,
       "\n****Fatal Error: \n***File nothere.dat not found!\n"},
      {"directory as data file", "Guess columns 1 - 2 in .\n", sample_file(), BANNER,
       "\n****Fatal Error: \n***Err reading file at loc 0!"},
      {"bad signature", "Train on columns 1 - 2 in f.dat\n", bad_signature, BANNER,
       "\n****Fatal Error: ***Header format error!***"},
      {"odd header size", "Train on columns 1 - 2 in f.dat\n", odd_header, BANNER,
       "\n****Fatal Error: ***Header format error #2!***"},
      {"negative point count", "Train on columns 1 - 2 in f.dat\n", negative_points, BANNER + reading + " <A>",
       "\n****Fatal Error: \n***Negative num_pts -4 at byte 14 of data file f.dat!\n"},
      {"column 0", "Train on columns 1 - 1 in f.dat\nTrain on columns 0 - 5 in f.dat\n", sample_file(),
       BANNER, "\n****Fatal Error: ***Bad control line \"Train on columns 0 - 5 in f.dat\": columns count from 1!\n"},
      {"negative test column", "Guess columns -2 - 5 in f.dat\n", sample_file(), BANNER,
       "\n****Fatal Error: ***Bad control line \"Guess columns -2 - 5 in f.dat\": columns count from 1!\n"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = run_in_dir(CORRTEST, c.control, c.data);
    EXPECT_EQ(run.out, c.out) << c.what;
    EXPECT_EQ(run.err, c.err) << c.what;
    EXPECT_EQ(run.status, 2) << c.what;
  }
}

}  // namespace
