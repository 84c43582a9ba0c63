// The answers log: one line per test sample beside an unchanged run.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "e2e.h"

namespace {

FixtureWriter sample_file() {
  FixtureWriter file;
  file.record_of('A', {line_gesture(10, 10, 1, 1, 65), {}, line_gesture(10, 10, 1, 1, 66)});
  file.record_of('B', {line_gesture(10, 10, 1, 1, 66)});
  return file;
}

TEST(Answers, OneLinePerTestSampleAndTheRunUnchanged) {
  TempDir dir;
  dir.write("Control.txt", "Train on columns 1 - 1 in f.dat\nGuess columns 1 - 3 in f.dat\n");
  sample_file().save(dir.file("f.dat"));
  const ProgramRun plain = run_program(PROBE_V11, dir.path());
  const ProgramRun logged = run_program(PROBE_V11, dir.path(), {"--answers", "answers.tsv"});
  EXPECT_EQ(mask_timing(logged.out), mask_timing(plain.out));
  EXPECT_EQ(logged.err, plain.err);
  EXPECT_EQ(logged.status, 1);
  // The probe guesses the first stroke's point count with weight 1 and leaves the rest preset.
  EXPECT_EQ(file_contents(dir.file("answers.tsv")),
            "f.dat\t65\t1\t65\t1\t-1\t0\t-1\t0\t1.000000\n"
            "f.dat\t65\t3\t66\t1\t-1\t0\t-1\t0\t0.000000\n"
            "f.dat\t66\t1\t66\t1\t-1\t0\t-1\t0\t1.000000\n");
}

TEST(Answers, BadArgumentsAndUnwritableLogs) {
  TempDir dir;
  dir.write("Control.txt", "Guess columns 1 - 3 in f.dat\n");
  sample_file().save(dir.file("f.dat"));
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {{"--verbose"}, "", "probe_v11: unexpected argument \"--verbose\"\nusage: probe_v11 [--answers FILE]\n"},
      {{"--answers"}, "", "probe_v11: --answers needs a file name\nusage: probe_v11 [--answers FILE]\n"},
      {{"--answers", "a.tsv", "--answers", "b.tsv"},
       "",
       "probe_v11: unexpected argument \"--answers\"\nusage: probe_v11 [--answers FILE]\n"},
      {{"--answers", "no/such/dir.tsv"},
       "",
       "\n****Fatal Error: ***Could not create answers file no/such/dir.tsv: No such file or directory!\n"},
      {{"--answers", "/dev/full"},
       "PROBE v11\n[init]\n[end training]\nReading datafile into memory... <A> <B>\nTesting..."
       "\n[guess strokes=1]\nSkipped char=A inst=1\n[guess strokes=1]\n[guess strokes=1]",
       "\n****Fatal Error: ***Error writing answers file /dev/full: No space left on device!\n"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = run_program(PROBE_V11, dir.path(), c.args);
    EXPECT_EQ(run.out, c.out) << c.args[0];
    EXPECT_EQ(run.err, c.err) << c.args[0];
    EXPECT_EQ(run.status, 2) << c.args[0];
  }
}

std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

// The break key, a hang-up and a termination request while the log is being written: every
// variant ends as the signal ends a program, leaves the earlier log as it was and no temporary.
// (nettest, on version 1.0, replaces the break key's handler with its own once its network
// exists; its interrupt tests cover that.)
TEST(Answers, SignalsRemoveTheTemporaryAndEndAsTheSignalDoes) {
  struct Variant {
    const char* exe;
    const char* banner;
  };
  const Variant variants[] = {{PROBE_V11, "PROBE v11"}, {PROBE_V10, "PROBE v10"}, {PROBE_REDUCED, "PROBE reduced"}};
  for (const Variant& v : variants) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
      TempDir dir;
      dir.write("Control.txt", "Train on columns 1 - 1 in f.dat\nGuess columns 2 - 3 in f.dat\n");
      sample_file().save(dir.file("f.dat"));
      dir.write("answers.tsv", "an earlier log\n");
      dir.write("probe.hang", "");
      RunOptions options;
      options.interrupt_after = 0.05;
      options.interrupt_marker = "probe.hung";
      options.interrupt_signal = sig;
      const ProgramRun run = run_program(v.exe, dir.path(), {"--answers", "answers.tsv"}, options);
      const std::string what = std::string(v.banner) + ", signal " + std::to_string(sig);
      EXPECT_EQ(run.status, 128 + sig) << what;
      EXPECT_EQ(run.out, std::string(v.banner) + "\n[init]") << what;
      EXPECT_EQ(run.err, "") << what;
      EXPECT_EQ(names_in(dir.path()),
                (std::set<std::string>{"Control.txt", "f.dat", "answers.tsv", "probe.hang", "probe.hung"}))
          << what;
      EXPECT_EQ(file_contents(dir.file("answers.tsv")), "an earlier log\n") << what;
    }
  }
}

}  // namespace
