// The break key, and SIGTERM and SIGHUP that act like it, at random moments of nettest's run: while
// fresh weights are drawn, in the middle of a training pass or a save, and while guessing. Every
// time the run ends with 99 (or 1, when it was over first), the saved network is whole and holds
// the weight files, each whole, no temporary is left, the answers log is the earlier one (or, after
// a run that ended, the whole new one), and the next run reloads the saved network.
//
// The loop is bounded in time: HB_INTERRUPT_SECONDS (default 8) for all runs together;
// HB_INTERRUPT_SEED repeats a sequence of moments.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <random>

#include "e2e.h"
#include "fault_support.h"
#include "net_files.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string BREAK_MESSAGE = "Control-Break pressed.  Program aborting ...\n";
// Written once the break key is hooked: the first weight file, fresh or reloaded.
const char* const HOOKED = "w1.dat";

FixtureGesture rising() { return line_gesture(500, 500, 2, 1, 50); }
FixtureGesture falling() { return line_gesture(500, 600, 2, -1, 50); }

double env_number(const char* name, double fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::atof(value) : fallback;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Training that never ends by itself: the same stroke as two classes, from fresh weights.
void endless_training(const TempDir& dir) {
  FixtureWriter file;
  file.record_of('A', {rising()});
  file.record_of('B', {rising()});
  file.save(dir.file("f.dat"));
  dir.write("Control.txt", "Train on columns 1 - 1 in f.dat\nGuess columns 1 - 1 in f.dat\n");
}

constexpr int GUESS_COLUMNS = 20;

// A trained network reloaded, one pass over two samples, then 40 guesses.
void reload_and_guess(const TempDir& dir) {
  FixtureWriter file;
  file.record_of('A', std::vector<FixtureGesture>(GUESS_COLUMNS, rising()));
  file.record_of('B', std::vector<FixtureGesture>(GUESS_COLUMNS, falling()));
  file.save(dir.file("f.dat"));
  dir.write("Control.txt",
            "Train on columns 1 - 1 in f.dat\nGuess columns 1 - " + std::to_string(GUESS_COLUMNS) + " in f.dat\n");
  write_two_class_net(dir.file("SAVENET.ZUL"), 30.0f, 30.0f);
}

// The break key, and the requests to stop that act like it.
struct Signal {
  int number;
  const char* name;
};
const Signal SIGNALS[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};

struct Scenario {
  const char* name;
  void (*prepare)(const TempDir&);
  double window = 0.0;  // breaks fall within this many seconds after the hook
  int runs = 0;
  int ended_first = 0;
};

// Every run keeps an answers log; an earlier one is there before.
const std::vector<std::string> ANSWERS = {"--answers", "answers.tsv"};
const char* const EARLIER_LOG = "an earlier answers log\n";

// Checks one interrupted run and the run after it in the same directory.
void check_interrupted_run(const TempDir& dir, const ProgramRun& run, Scenario& scenario, const std::string& what) {
  const DirSnapshot files = snapshot(dir.path());
  for (const auto& [name, bytes] : files) EXPECT_EQ(name.find("answers.tsv.tmp"), std::string::npos) << what;
  if (run.status == 1) {
    ++scenario.ended_first;
    EXPECT_NE(run.out.find("\nScore: "), std::string::npos) << what;
    EXPECT_NE(files.at("answers.tsv"), EARLIER_LOG) << what;
  } else {
    // A run that did not end keeps the earlier log.
    EXPECT_EQ(files.at("answers.tsv"), EARLIER_LOG) << what;
    ASSERT_EQ(run.status, 99) << what << "\n" << run.out.substr(run.out.size() > 2000 ? run.out.size() - 2000 : 0);
    ASSERT_GE(run.out.size(), BREAK_MESSAGE.size()) << what;
    EXPECT_EQ(run.out.substr(run.out.size() - BREAK_MESSAGE.size()), BREAK_MESSAGE) << what;
  }
  EXPECT_EQ(without_overlap_warnings(run.err), "") << what;
  ASSERT_EQ(network_files_fault(dir.path()), "") << what;

  // The next run takes the saved network as it is: nothing is drawn, and the one pass over no
  // samples saves it unchanged.
  const std::string saved = file_contents(dir.file("SAVENET.ZUL"));
  dir.write("Control.txt", "");
  const ProgramRun next = run_program(NETTEST, dir.path());
  EXPECT_EQ(next.status, 1) << what;
  for (const char* refusal : {"Can not open file to load net", "Incompatible SAVENET file", "SAVENET file has",
                              "Can not read parms", "Records are now on disk", "Can not load"})
    EXPECT_EQ(next.out.find(refusal), std::string::npos) << what << ": the next run says " << refusal;
  EXPECT_TRUE(file_contents(dir.file("SAVENET.ZUL")) == saved) << what << ": the reloaded network changed";
  EXPECT_EQ(network_files_fault(dir.path()), "") << what;
}

TEST(Interrupt, BreakAtRandomMomentsLeavesAWholeSavedNetworkThatTheNextRunReloads) {
  const double budget = env_number("HB_INTERRUPT_SECONDS", 8.0);
  const unsigned seed = static_cast<unsigned>(env_number("HB_INTERRUPT_SEED", std::random_device{}()));
  std::mt19937 random(seed);
  const Clock::time_point start = Clock::now();

  Scenario scenarios[] = {{"endless training", endless_training}, {"reload and guess", reload_and_guess}};
  // Time the two on this machine: the window of training covers passes 0 to 30 (the saves after
  // passes 0 and 25 among them); that of guessing runs a little past the whole run, so that some
  // runs end before the break.
  {
    TempDir dir;
    endless_training(dir);
    RunOptions probe;
    probe.interrupt_after = 0.5;
    probe.interrupt_marker = HOOKED;
    dir.write("answers.tsv", EARLIER_LOG);
    const ProgramRun run = run_program(NETTEST, dir.path(), ANSWERS, probe);
    const std::size_t passes = count_of(run.out, "\nIter ");
    scenarios[0].window = 30 * 0.5 / static_cast<double>(passes > 0 ? passes : 1);
    check_interrupted_run(dir, run, scenarios[0], "endless training, timing run");
    ++scenarios[0].runs;
  }
  {
    TempDir dir;
    reload_and_guess(dir);
    const Clock::time_point begun = Clock::now();
    const ProgramRun run = run_program(NETTEST, dir.path(), ANSWERS);
    ASSERT_EQ(run.status, 1) << run.out;
    scenarios[1].window = 1.2 * seconds_since(begun);
  }

  for (int k = 0; seconds_since(start) < budget || k < 6; ++k) {
    Scenario& scenario = scenarios[k % 2];
    TempDir dir;
    scenario.prepare(dir);
    RunOptions options;
    options.interrupt_after = std::uniform_real_distribution<double>(0.0, scenario.window)(random);
    options.interrupt_marker = HOOKED;
    const Signal& signal = SIGNALS[(k / 2) % 3];  // each scenario meets each signal in turn
    options.interrupt_signal = signal.number;
    dir.write("answers.tsv", EARLIER_LOG);
    const ProgramRun run = run_program(NETTEST, dir.path(), ANSWERS, options);
    ++scenario.runs;
    char what[160];
    std::snprintf(what, sizeof what, "%s, %s %.3f s after the hook (seed %u)", scenario.name, signal.name,
                  options.interrupt_after, seed);
    check_interrupted_run(dir, run, scenario, what);
    if (testing::Test::HasFatalFailure()) return;
  }
  for (const Scenario& s : scenarios) {
    std::cout << "interrupt: " << s.name << ": " << s.runs << " runs within " << s.window << " s of the hook, "
              << s.runs - s.ended_first << " ended with 99, " << s.ended_first << " ended first (seed " << seed
              << ")\n";
  }
  // The endless training is always interrupted.
  EXPECT_EQ(scenarios[0].ended_first, 0);
}

}  // namespace
