// The answers log: one line per test sample beside an unchanged run.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "e2e.h"

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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
  EXPECT_EQ(logged.err, "");
  EXPECT_EQ(logged.status, 1);
  // The probe guesses the first stroke's point count with weight 1 and leaves the rest preset.
  EXPECT_EQ(read_file(dir.file("answers.tsv")),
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
      {{"--answers"}, "", "probe_v11: unexpected argument \"--answers\"\nusage: probe_v11 [--answers FILE]\n"},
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

}  // namespace
