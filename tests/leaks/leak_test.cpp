// The leak check: every program runs whole, as the demo runs it, on the synthetic sample set under
// LeakSanitizer, and must end without a leak report; so must runs that end on a fatal error or on
// the break key.
//
// What a program keeps until it ends (the store with the last data file, the trained models, the
// scratch kept for the next sample) is still reachable through the globals that hold it, which
// LeakSanitizer does not count as a leak; the places are marked "Kept until exit" in the code.
// A block that nothing points to any more is a leak, whether the run ends normally or not.
//
// A report changes the exit status to LEAK_FOUND: the sanitizers' own status would be 1, which is
// a normal run's status too.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e.h"

namespace {

constexpr int LEAK_FOUND = 23;
constexpr int NORMAL_RUN = 1;
constexpr int FATAL = 2;
constexpr int BREAK = 99;

// The demo's runs train on columns 1 to 14 of the sample set and test on columns 15 to 20;
// nettest's run trains on column 1 of its three characters and tests on columns 2 to 20.
const std::string DEMO_TRAINING = "Train on columns 1 - 14 in ../sample.dat\n";
const std::string DEMO_TESTS = "Guess columns 15 - 20 in ../sample.dat\n";
const std::string FEW_TRAINING = "Train on columns 1 - 1 in ../few.dat\n";
const std::string FEW_TESTS = "Guess columns 2 - 20 in ../few.dat\n";

struct Program {
  const char* name;
  const char* exe;
  std::string training;  // the training lines of a whole run
  std::string tests;     // and its test lines
};

void PrintTo(const Program& program, std::ostream* os) { *os << program.name; }

const Program PROGRAMS[] = {
    {"corrtest", CORRTEST, DEMO_TRAINING, DEMO_TESTS},
    {"meantest", MEANTEST, DEMO_TRAINING, DEMO_TESTS},
    {"shapetest", SHAPETEST, DEMO_TRAINING, DEMO_TESTS},
    {"codetest", CODETEST, DEMO_TRAINING, DEMO_TESTS},
    {"codetest2", CODETEST2, DEMO_TRAINING, DEMO_TESTS},
    // nettest trains for up to 5,000 passes over its training set, minutes under the sanitizers:
    // here it trains on nothing (one empty pass over freshly drawn weights), and
    // LeakRun.NettestBreakAndReload breaks off the demo's training.
    {"nettest", NETTEST, "", FEW_TESTS},
};

// Runs of the programs started from here report leaks and end with LEAK_FOUND when they find one;
// options already set stay, ours come last and win.
void enable_leak_detection() {
  const auto append = [](const char* name, const char* options) {
    const char* old = std::getenv(name);
    const std::string value = old != nullptr && *old != '\0' ? std::string(old) + ":" + options : options;
    setenv(name, value.c_str(), 1);
  };
  append("ASAN_OPTIONS", "detect_leaks=1");
  append("LSAN_OPTIONS", "exitcode=23");
}

// Fails with the report when |run| has one, and with the reason when LeakSanitizer could not run.
void expect_no_leak_report(const ProgramRun& run) {
  ASSERT_EQ(run.err.find("LeakSanitizer has encountered a fatal error"), std::string::npos)
      << "LeakSanitizer could not check the run: it stops the program's threads through ptrace, which a "
         "debugger or strace attached to the run, or a container that forbids ptrace, prevents.\n"
      << run.err;
  EXPECT_EQ(run.err.find("LeakSanitizer"), std::string::npos) << run.err;
  EXPECT_NE(run.status, LEAK_FOUND) << run.err;
}

// A directory with the demo's sample set, and a work directory beside it for the runs.
class LeakRun : public testing::Test {
 protected:
  void SetUp() override {
    enable_leak_detection();
    // The demo's two sets; gesturetool itself runs under the check here.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"synth", "sample.dat", "--writers", "20", "--seed", "1"},
          std::vector<std::string>{"synth", "few.dat", "--writers", "20", "--seed", "1", "--classes", "/01"}}) {
      const ProgramRun synth = run_program(GESTURETOOL, dir_.path(), args);
      ASSERT_EQ(synth.status, 0) << synth.err;
      expect_no_leak_report(synth);
    }
    std::filesystem::create_directory(work_);
  }

  // Writes |control| as the work directory's control file.
  void control(const std::string& control) { dir_.write("work/Control.txt", control); }

  TempDir dir_;
  const std::string work_ = dir_.file("work");
};

class LeakCheck : public LeakRun, public testing::WithParamInterface<Program> {
 protected:
  ProgramRun run(const std::string& control_text) {
    control(control_text);
    return run_program(GetParam().exe, work_);
  }
};

TEST_P(LeakCheck, WholeRunLeaksNothing) {
  const ProgramRun r = run(GetParam().training + GetParam().tests);
  expect_no_leak_report(r);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, NORMAL_RUN);
  EXPECT_NE(r.out.find("\nScore: "), std::string::npos) << r.out;
}

// A fatal error ends the run wherever it is; the store, the models and what was in hand stay where
// they are, reachable, and none of it may show up as a leak.
TEST_P(LeakCheck, FatalErrorAbandonsNothingUnreachable) {
  FixtureWriter damaged;
  damaged.record_of('A', {line_gesture(500, 500, 2, 1, 30), line_gesture(500, 500, 2, -1, 30)});
  damaged.record('B', 2).word(-1);  // a negative stroke count
  damaged.save(dir_.file("damaged.dat"));
  const Program& program = GetParam();
  const struct {
    const char* what;
    std::string control;
  } cases[] = {
      // Training stops at a file that is not there: the store of the last file and the samples
      // taken so far stay in hand.
      {"missing file", DEMO_TRAINING + "Train on columns 1 - 2 in ../missing.dat\n"},
      // Testing stops inside a file: the half-read store and the finished models stay.
      {"damaged file", program.training + "Guess columns 1 - 2 in ../damaged.dat\n"},
      // A bad line after a test phase: the store, the models and the guesses' scratch stay.
      {"bad line", program.training + program.tests + "Guess columns 0 - 3 in ../sample.dat\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramRun r = run(c.control);
    expect_no_leak_report(r);
    EXPECT_EQ(r.status, FATAL) << r.err;
    EXPECT_NE(r.err.find("Fatal Error"), std::string::npos) << r.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, LeakCheck, testing::ValuesIn(PROGRAMS),
                         [](const testing::TestParamInfo<Program>& program) { return std::string(program.param.name); });

// nettest's real training, broken off by the break key once the first pass has been saved, and a
// second run that reloads the saved network and tests.
TEST_F(LeakRun, NettestBreakAndReload) {
  control(FEW_TRAINING + FEW_TESTS);
  RunOptions at_first_save;
  at_first_save.interrupt_after = 0.0;
  at_first_save.interrupt_marker = "SAVENET.ZUL";
  const ProgramRun broken = run_program(NETTEST, work_, {}, at_first_save);
  expect_no_leak_report(broken);
  EXPECT_EQ(broken.err, "");
  EXPECT_NE(broken.out.find("\nIter 0 In 148 "), std::string::npos);
  EXPECT_NE(broken.out.find("Control-Break pressed."), std::string::npos);
  EXPECT_EQ(broken.status, BREAK);

  control(FEW_TESTS);
  const ProgramRun reloaded = run_program(NETTEST, work_);
  expect_no_leak_report(reloaded);
  EXPECT_EQ(reloaded.err, "");
  EXPECT_EQ(reloaded.status, NORMAL_RUN);
  EXPECT_EQ(reloaded.out.find("Can not open file to load net"), std::string::npos);
  EXPECT_NE(reloaded.out.find("\nScore: "), std::string::npos);
}

// The check itself: a program that drops a block is caught, by its report and its status.
TEST(LeakCheckItself, SeesADroppedBlock) {
  enable_leak_detection();
  TempDir dir;
  const ProgramRun r = run_program(LEAK_CANARY, dir.path());
  EXPECT_EQ(r.status, LEAK_FOUND) << r.err;
  EXPECT_NE(r.err.find("Direct leak of 64 byte(s) in 1 object(s)"), std::string::npos) << r.err;
}

}  // namespace
