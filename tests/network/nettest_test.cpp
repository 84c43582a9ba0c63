// nettest end to end: whole standard output, work files and exit status of a training run, of a
// run without training, of a first and a second run in one directory, and of the break key and
// the requests to stop that act like it.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>

#include "e2e.h"
#include "net_files.h"

namespace {

const std::string BANNER = "VEXIL TEST HARNESS for Recognition Contest -- Version 1.0\nVersion uses incremental I/O";
// 8 bytes of header, 1,951,200 of weights and 1,265 biases of 4 bytes each.
const long SAVENET_BYTES = 1956268;
// The explicit length keeps the zero bytes, at the first of which a plain literal would end. The
// pairs are 148, 600, 600 and 65, low byte first.
const std::string HEADER("\x94\x00\x58\x02\x58\x02\x41\x00", 8);

// The two strokes run in opposite directions in v, the one thing the network of
// write_two_class_net tells apart.
FixtureGesture rising() { return line_gesture(500, 500, 2, 1, 50); }
FixtureGesture falling() { return line_gesture(500, 600, 2, -1, 50); }

// The free-memory figures vary from run to run.
std::string mask_core_left(const std::string& out) {
  // Only the figure is replaced, so a line that is missing, repeated or out of order still fails
  // the comparison.
  static const std::regex core(R"(Core Left after (x1|x2|x3|weights) : [0-9]+)");
  return std::regex_replace(mask_timing(out), core, "Core Left after $1 : N");
}

// Only standard output is masked; the error stream and the status reach the tests as they came.
ProgramRun run_nettest(const TempDir& dir) {
  ProgramRun run = run_program(NETTEST, dir.path());
  run.out = mask_core_left(run.out);
  return run;
}

// The saved network holds the weight files as they are.
void expect_saved_weight_files(const TempDir& dir) {
  const std::string saved = file_contents(dir.file("SAVENET.ZUL"));
  // A failed ASSERT leaves this helper but not the calling test. It stands before the substr calls
  // because a start beyond the end of a short file would throw.
  ASSERT_EQ(static_cast<long>(saved.size()), SAVENET_BYTES);
  EXPECT_EQ(saved.substr(0, 8), HEADER);
  // 1,951,200 = 355,200 + 1,440,000 + 156,000, the three weight files back to back. The biases
  // after them are not compared here.
  EXPECT_EQ(saved.substr(8, 1951200),
            file_contents(dir.file("w1.dat")) + file_contents(dir.file("w2.dat")) + file_contents(dir.file("w3.dat")));
  // Both are working names; one left behind would mean that a replacement did not run to its end.
  EXPECT_FALSE(file_exists(dir.file("temp_1.dat")));
  EXPECT_FALSE(file_exists(dir.file("SAVENET.TMP")));
}

const std::string CORE_LEFT =
    "Core Left after x1 : N\nCore Left after x2 : N\nCore Left after x3 : N\nCore Left after weights : N\n";
// Expected only where no saved network could be loaded; the tests that load one leave it out, and
// so prove that nothing was drawn.
const std::string FRESH_WEIGHTS =
    "Can not open file to load net\n"
    "w1 -- Records are now on disk \nw2 -- Records are now on disk \nw3 -- Records are now on disk \n";
// Pass 0 runs even with nothing to train on, and its 0 outputs over tolerance end the training at
// once.
const std::string EMPTY_PASS =
    "\nIter 0 In 148 L1 600 L2 600 Out 65 Tol  0.0100 Over 0 SumSqrs    0.0000\n"
    "Ended Neural Net Training\nnet training count: 0\nEndTraining -- End\n";

TEST(Nettest, TrainsAndRecognises) {
  // A record of code 0 comes first: written to the scratch file, given no class, never trained.
  FixtureWriter file;
  file.record_of(0, {rising()});
  file.record_of('A', {rising(), rising()});
  file.record_of('B', {falling(), falling()});
  TempDir dir;
  // Column 1 trains and column 2 is guessed. The record of code 0 has a single sample, so it adds
  // no guess and the score is out of 2.
  dir.write("Control.txt", "Train on columns 1 - 1 in f.dat\nGuess columns 2 - 2 in f.dat\n");
  file.save(dir.file("f.dat"));
  write_two_class_net(dir.file("SAVENET.ZUL"), 30.0f, 30.0f);  // already trained: one pass
  const ProgramRun run = run_nettest(dir);
  const std::string features = " Features : 148    1.0\n";
  // The NUL characters are added as one-character strings because a literal would end at them.
  // Only two classes hold a slot, so the third guess is code 0 with weight 0.
  EXPECT_EQ(run.out, BANNER + "\nReading datafile into memory... <c=0> <A> <B>\nTraining..." +
                         "Halvek ch= " + std::string(1, '\0') + "  " + features + "Halvek ch= A  " + features +
                         "Halvek ch= B  " + features + "EndTraining -- Start\n" + CORE_LEFT +
                         " 0 A | 0.99999 0.00001 0.00001 0.00001 0.00001 0.00001 0.00001    0.00000\n"
                         "\nIter 0 In 148 L1 600 L2 600 Out 65 Tol  0.0100 Over 0 SumSqrs    0.0000\n"
                         "Ended Neural Net Training\nnet training count: 0\nEndTraining -- End\n"
                         "\nReading datafile into memory... <c=0> <A> <B>\nTesting..."
                         "\nStarting Guess 1  " +
                         features + "Guess 1: A  999     2: B     0     3: " + std::string(1, '\0') +
                         "     0\n"
                         "\nStarting Guess 2  " +
                         features + "Guess 1: B  999     2: A     0     3: " + std::string(1, '\0') +
                         "     0\n"
                         "\nScore: 2/2 = 100.0% in T seconds (R chars/sec)\n");
  EXPECT_EQ(run.err, "");
  // A run that completes ends with 1, against 2 after a fatal error and 99 after a request to
  // stop.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(file_contents(dir.file("guess.prn")), "    1 A  999 B    0 " + std::string(1, '\0') +
                                                  "    0 \n"
                                                  "    2 B  999 A    0 " +
                                                  std::string(1, '\0') + "    0 \n");
  const std::string scratch = file_contents(dir.file("SCRATCH.ZUL"));
  // One record of 594 bytes for each column 1 sample; the samples to be guessed are not written.
  // The check also keeps the substr calls below within the file.
  ASSERT_EQ(scratch.size(), 3u * 594);
  // Each record opens with its code, low byte first: 0, then A, then B, in file order.
  EXPECT_EQ(scratch.substr(0, 2) + scratch.substr(594, 2) + scratch.substr(1188, 2), std::string("\0\0A\0B\0", 6));
  const std::string stats = file_contents(dir.file("feature.sta"));
  EXPECT_EQ(std::count(stats.begin(), stats.end(), '\n'), 148);
  // Input 87 has a single non-zero weight, the 60 into L1 unit 0. The newlines on both sides make
  // the match a whole line.
  EXPECT_NE(stats.find("\n   87   6.000000E+01\n"), std::string::npos) << stats;
  expect_saved_weight_files(dir);
}

TEST(Nettest, GuessesWithoutTrainingKeepTheSavedNetwork) {
  // No class has a slot: every guess is code 0 with weight 0; the one pass trains nothing, so the
  // network is saved exactly as it was loaded.
  FixtureWriter file;
  file.record_of('A', {rising()});
  TempDir dir;
  dir.write("Control.txt", "Guess columns 1 - 1 in f.dat\n");
  file.save(dir.file("f.dat"));
  write_two_class_net(dir.file("SAVENET.ZUL"), 30.0f, 30.0f);
  // Taken before the run, which writes this file anew.
  const std::string saved = file_contents(dir.file("SAVENET.ZUL"));
  const ProgramRun run = run_nettest(dir);
  const std::string nul(1, '\0');
  EXPECT_EQ(run.out, BANNER + "EndTraining -- Start\n" + CORE_LEFT + EMPTY_PASS +
                         "\nReading datafile into memory... <A>\nTesting...\nStarting Guess 1   Features : 148    1.0\n"
                         "Guess 1: " +
                         nul + "    0     2: " + nul + "     0     3: " + nul +
                         "     0\n"
                         "\nScore: 0/1 = 0.0% in T seconds (R chars/sec)\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(file_contents(dir.file("SAVENET.ZUL")), saved);
  std::string stats;
  char line[32];
  for (int i = 0; i < 148; ++i) {
    // One line per input, with 60 for the only input that carries weight and 0 for the others.
    std::snprintf(line, sizeof line, " %4d  %13.6E\n", i, i == 87 ? 60.0 : 0.0);
    stats += line;
  }
  EXPECT_EQ(file_contents(dir.file("feature.sta")), stats);
}

TEST(Nettest, FirstRunDrawsWeightsAndTheNextReloadsThem) {
  TempDir dir;
  // An empty control file is enough to run: nothing is trained or guessed. With no file at all the
  // harness stops, as FatalErrorOfTheHarness shows.
  dir.write("Control.txt", "");
  const ProgramRun first = run_nettest(dir);
  EXPECT_EQ(first.out, BANNER + "EndTraining -- Start\n" + CORE_LEFT + FRESH_WEIGHTS + EMPTY_PASS +
                           "\nScore: 0/0 = 0.0% in T seconds (R chars/sec)\n");
  EXPECT_EQ(first.status, 1);
  expect_saved_weight_files(dir);
  const std::string weights = file_contents(dir.file("SAVENET.ZUL"));

  std::remove(dir.file("w2.dat").c_str());  // the saved network alone brings it back
  const ProgramRun second = run_nettest(dir);
  EXPECT_EQ(second.out, BANNER + "EndTraining -- Start\n" + CORE_LEFT + EMPTY_PASS +
                            "\nScore: 0/0 = 0.0% in T seconds (R chars/sec)\n");
  EXPECT_EQ(second.status, 1);
  // New weights would come from a generator seeded with the time, so equal bytes show that the
  // second run reloaded the first one's network.
  EXPECT_EQ(file_contents(dir.file("SAVENET.ZUL")), weights);
  expect_saved_weight_files(dir);
}

TEST(Nettest, FatalErrorOfTheHarness) {
  TempDir dir;
  // The directory is empty, so the run fails on the control file after the banner and before any
  // other output.
  const ProgramRun run = run_nettest(dir);
  EXPECT_EQ(run.out, BANNER);
  EXPECT_EQ(run.err, "\n****Fatal Error: ***Could not open control file CONTROL.TXT!\n");
  EXPECT_EQ(run.status, 2);
}

TEST(Nettest, BreakKeyAndStopRequestsSaveWholeFilesAndEndWith99) {
  const struct {
    int signal_number;
    const char* name;
  } signals[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
  // Each signal gets a new directory, so no saved network of an earlier round is there when the
  // run starts.
  for (const auto& s : signals) {
    // The same stroke as two classes never converges: training runs until the signal.
    FixtureWriter file;
    file.record_of('A', {rising()});
    file.record_of('B', {rising()});
    TempDir dir;
    dir.write("Control.txt", "Train on columns 1 - 1 in f.dat\nGuess columns 1 - 1 in f.dat\n");
    file.save(dir.file("f.dat"));

    // The first save follows pass 0; from then on training runs pass after pass.
    RunOptions break_key;
    // The test writes no saved network itself, so the file can only come from the run's own first
    // save.
    break_key.interrupt_marker = "SAVENET.ZUL";
    break_key.interrupt_after = 0.05;
    break_key.interrupt_signal = s.signal_number;
    // Called directly because run_nettest takes no options; the output stays unmasked, so only
    // parts of it are checked.
    const ProgramRun run = run_program(NETTEST, dir.path(), {}, break_key);
    // A status of 128 or more stands for death by a signal, as in 128 + 2 for SIGINT; the program
    // must catch the request and exit by itself.
    ASSERT_LT(run.status, 128) << s.name << ": ended by signal " << run.status - 128;
    EXPECT_EQ(run.status, 99) << s.name;

    const std::string& out = run.out;
    const std::string message = "Control-Break pressed.  Program aborting ...\n";
    // Without this check a shorter output would make the unsigned subtraction below wrap around
    // and substr throw.
    ASSERT_GE(out.size(), message.size()) << s.name;
    EXPECT_EQ(out.substr(out.size() - message.size()), message) << s.name;
    EXPECT_NE(out.find("\nIter 0 In 148 "), std::string::npos) << s.name;
    // The stop comes during training, so the guessing phase must never begin.
    EXPECT_EQ(out.find("Testing..."), std::string::npos) << s.name;
    // Training and guessing both name column 1 of the same file, which brings this warning and
    // nothing else.
    EXPECT_EQ(run.err, overlap_warning(1, 1, 1, 1)) << s.name;
    // Whole files of units x inputs x 4 bytes: 600 x 148 x 4 = 355,200 here, then 600 x 600 x 4
    // and 65 x 600 x 4.
    EXPECT_EQ(file_contents(dir.file("w1.dat")).size(), 355200u) << s.name;
    EXPECT_EQ(file_contents(dir.file("w2.dat")).size(), 1440000u) << s.name;
    EXPECT_EQ(file_contents(dir.file("w3.dat")).size(), 156000u) << s.name;
    expect_saved_weight_files(dir);  // no temp_1.dat nor SAVENET.TMP either
  }
}

}  // namespace
