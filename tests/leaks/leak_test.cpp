// The leak check: every program runs whole, as the demo runs it, on the synthetic sample set under
// LeakSanitizer, and must end without a leak report; so must runs that end on a fatal error.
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

#include "e2e.h"

namespace {

constexpr int LEAK_FOUND = 23;
constexpr int NORMAL_RUN = 1;
constexpr int FATAL = 2;

// The demo's control file: train on columns 1 to 14 of the sample set, test on 15 to 20.
const char* const DEMO_CONTROL = "Train on columns 1 - 14 in ../sample.dat\nGuess columns 15 - 20 in ../sample.dat\n";

struct Program {
  const char* name;
  const char* exe;
  const char* control;  // a whole run
};

void PrintTo(const Program& program, std::ostream* os) { *os << program.name; }

const Program PROGRAMS[] = {
    {"corrtest", CORRTEST, DEMO_CONTROL},   {"meantest", MEANTEST, DEMO_CONTROL},
    {"shapetest", SHAPETEST, DEMO_CONTROL}, {"codetest", CODETEST, DEMO_CONTROL},
    {"codetest2", CODETEST2, DEMO_CONTROL},
};

// Runs of the programs started from here (and from the programs) report leaks and end with
// LEAK_FOUND when they find one; options already set stay, ours come last and win.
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

class LeakCheck : public testing::TestWithParam<Program> {
 protected:
  void SetUp() override {
    enable_leak_detection();
    // The sample set of the demo; gesturetool itself runs under the check here.
    const ProgramRun synth =
        run_program(GESTURETOOL, dir_.path(), {"synth", "sample.dat", "--writers", "20", "--seed", "1"});
    ASSERT_EQ(synth.status, 0) << synth.err;
    expect_no_leak_report(synth);
    std::filesystem::create_directory(work_);
  }

  // Runs the program in a work directory beside the sample set with |control| as its control file.
  ProgramRun run(const std::string& control) {
    dir_.write("work/Control.txt", control);
    return run_program(GetParam().exe, work_);
  }

  TempDir dir_;
  const std::string work_ = dir_.file("work");
};

TEST_P(LeakCheck, WholeRunLeaksNothing) {
  const ProgramRun r = run(GetParam().control);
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
  const struct {
    const char* what;
    const char* control;
  } cases[] = {
      // Training stops at a file that is not there: the store of the last file and the
      // training so far stay in hand.
      {"missing file", "Train on columns 1 - 14 in ../sample.dat\nTrain on columns 1 - 2 in ../missing.dat\n"},
      // Testing stops inside a file: the half-read store and the finished models stay.
      {"damaged file", "Train on columns 1 - 14 in ../sample.dat\nGuess columns 1 - 2 in ../damaged.dat\n"},
      // A bad line after a test phase: the store, the models and the guesses' scratch stay.
      {"bad line",
       "Train on columns 1 - 14 in ../sample.dat\nGuess columns 15 - 20 in ../sample.dat\n"
       "Guess columns 0 - 3 in ../sample.dat\n"},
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
                         [](const testing::TestParamInfo<Program>& info) { return std::string(info.param.name); });

// The check itself: a program that drops a block is caught, by its report and its status.
TEST(LeakCheckItself, SeesADroppedBlock) {
  enable_leak_detection();
  TempDir dir;
  const ProgramRun r = run_program(LEAK_CANARY, dir.path());
  EXPECT_EQ(r.status, LEAK_FOUND) << r.err;
  EXPECT_NE(r.err.find("Direct leak of 64 byte(s) in 1 object(s)"), std::string::npos) << r.err;
}

}  // namespace
