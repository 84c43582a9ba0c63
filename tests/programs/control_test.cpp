// The control file end to end, read before any work: a data file that would end the run ends it
// before the first training sample; lines that end the reading unnoticed and test columns that
// were trained on are warned about; a control file that cannot be read, or a name too long for
// the memory, ends the run with its message and status 2.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <regex>

#include "e2e.h"

namespace {

FixtureWriter sample_file() {
  FixtureWriter file;
  file.record_of('A', {line_gesture(10, 10, 1, 1, 65), line_gesture(10, 10, 1, 1, 65), line_gesture(10, 10, 1, 1, 66)});
  return file;
}

// Runs |exe| in a directory with f.dat, a file with a wrong signature and |control|.
ProgramRun run_with_control(const std::string& exe, const std::string& control) {
  TempDir dir;
  sample_file().save(dir.file("f.dat"));
  FixtureWriter::empty().word(0x2122).word(6).word(1).word(0).save(dir.file("bad.dat"));
  dir.write("Control.txt", control);
  ProgramRun run = run_program(exe, dir.path());
  run.out = mask_timing(run.out);
  return run;
}

// Today's fatal messages, given before the recognizer has seen anything: the banner alone on
// standard output, however late the line that names the file.
TEST(Control, DataFilesAreCheckedBeforeTheFirstTrainingSample) {
  struct Case {
    const char* exe;
    const char* banner;
    const char* control;
    const char* err;
  };
  const Case cases[] = {
      {PROBE_V11, "PROBE v11", "Train on columns 1 - 2 in f.dat\nGuess columns 3 - 3 in nothere.dat\n",
       "\n****Fatal Error: \n***File nothere.dat not found!\n"},
      {PROBE_V10, "PROBE v10", "Train on columns 1 - 2 in f.dat\nTrain on columns 1 - 2 in nothere.dat\n",
       "\n****Fatal Error: \n***File nothere.dat not found!\n"},
      {PROBE_REDUCED, "PROBE reduced", "Train on columns 1 - 2 in f.dat\nGuess columns 3 - 3 in nothere.dat\n",
       "\n****Fatal Error: Could not open datafile for reading."},
      // a directory opens and cannot be read
      {PROBE_V11, "PROBE v11", "Train on columns 1 - 2 in f.dat\nGuess columns 3 - 3 in .\n",
       "\n****Fatal Error: \n***Err reading file at loc 0!"},
      {PROBE_REDUCED, "PROBE reduced", "Train on columns 1 - 2 in f.dat\nGuess columns 3 - 3 in .\n",
       "\n****Fatal Error: Error reading data file!"},
      {PROBE_V11, "PROBE v11", "Train on columns 1 - 2 in f.dat\nGuess columns 3 - 3 in bad.dat\n",
       "\n****Fatal Error: ***Header format error!***"},
      // the first failing line in file order gives the message, as when the lines are worked through
      {PROBE_V11, "PROBE v11", "Train on columns 1 - 2 in bad.dat\nGuess columns 0 - 3 in nothere.dat\n",
       "\n****Fatal Error: ***Header format error!***"},
      {PROBE_V11, "PROBE v11", "Train on columns 1 - 2 in f.dat\nGuess columns 0 - 3 in nothere.dat\n",
       "\n****Fatal Error: ***Bad control line \"Guess columns 0 - 3 in nothere.dat\": columns count from 1!\n"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = run_with_control(c.exe, c.control);
    EXPECT_EQ(run.out, c.banner) << c.control;
    EXPECT_EQ(run.err, c.err) << c.control;
    EXPECT_EQ(run.status, 2) << c.control;
  }
}

// The run goes on as it always has; the error stream says what it could not tell before.
TEST(Control, WarnsOfLinesThatEndTheReadingAndOfTestColumnsTrainedOn) {
  const std::string neither = "\" matches neither \"Train on columns N - N in FILE\" nor \"Guess columns N - N in "
                              "FILE\"; no line from there on is read!";
  struct Case {
    const char* control;
    std::string err;
  };
  const Case cases[] = {
      {"Train on column 1 - 14 in f.dat\nGuess columns 3 - 3 in f.dat\n",
       "\n***Warning: control line \"Train on column 1 - 14 in f.dat" + neither},
      {"Train on columns 1 - 2 in f.dat\nGuess column 3 - 3 in f.dat\n",
       "\n***Warning: control line \"Guess column 3 - 3 in f.dat" + neither},
      {"Train on columns 1 - 2 in f.dat\nGuess columns 3 - x in f.dat\nGuess columns 3 - 3 in f.dat\n",
       "\n***Warning: control line \"Guess columns 3 - x in f.dat" + neither},
      {"Train on columns 1 - 2 in f.dat\nGuess columns 3 - 3 in f.dat\nTrain on columns 3 - 3 in f.dat\n",
       "\n***Warning: control line \"Train on columns 3 - 3 in f.dat\" follows a Guess line and is not read: every "
       "Train line comes before the first Guess line!"},
      // one file under two names
      {"Train on columns 1 - 2 in f.dat\nGuess columns 2 - 3 in ./f.dat\n",
       "\n***Warning: Guess columns 2 - 3 in ./f.dat overlaps Train on columns 1 - 2 in f.dat: columns 2 - 2 are "
       "tested on what was trained!"},
      // lines that are no Train or Guess lines end the reading as ever, without a word
      {"Train on columns 1 - 2 in f.dat\nGuess columns 3 - 3 in f.dat\n# the end\nGuess columns 1 - 1 in f.dat\n", ""},
      {"Train on columns 1 - 2 in f.dat\nGuess columns 3 - 3 in f.dat\n", ""},
      {"Train on columns 1 - 1 in f.dat\nGuess columns 2 - 3 in f.dat\nGuess columns 3 - 1 in f.dat\n", ""},
  };
  for (const Case& c : cases) {
    const ProgramRun run = run_with_control(PROBE_V11, c.control);
    EXPECT_EQ(run.err, c.err) << c.control;
    EXPECT_EQ(run.status, 1) << c.control;
    EXPECT_NE(run.out.find("\nScore: "), std::string::npos) << c.control;
  }
}

// Regression: every Guess line was warned of once per Train line it overlapped, so N Train and N
// Guess lines on one file wrote N x N warnings before the training started.
TEST(Control, OneOverlapWarningPerGuessLine) {
  // |lines| Train lines "1 - 2", then as many Guess lines "2 - 3", all on f.dat.
  for (const int lines : {2, 3, 60}) {
    std::string control, expected;
    for (int k = 0; k < lines; ++k) control += "Train on columns 1 - 2 in f.dat\n";
    for (int k = 0; k < lines; ++k) {
      control += "Guess columns 2 - 3 in f.dat\n";
      expected += overlap_warning(2, 3, 1, 2, "f.dat", lines - 1);
    }
    const ProgramRun run = run_with_control(PROBE_V11, control);
    EXPECT_EQ(run.err, expected) << lines;
    EXPECT_EQ(run.status, 1) << lines;
  }
}

// Regression: a FIFO named as a data file held the run for ever at its open, before the first
// training sample or, put in place of a checked file, after the training.
TEST(Control, AFifoIsRefusedAsAFileThatCannotBeOpened) {
  struct Case {
    const char* exe;
    const char* not_opened;  // the fatal message of a data file that cannot be opened
  };
  const Case cases[] = {
      {PROBE_V11, "\n****Fatal Error: \n***File pipe.dat not found!\n"},
      {PROBE_V10, "\n****Fatal Error: \n***File pipe.dat not found!\n"},
      {PROBE_REDUCED, "\n****Fatal Error: Could not open datafile for reading."},
  };
  RunOptions bounded;
  bounded.kill_after = 20;
  for (const Case& c : cases) {
    TempDir dir;
    sample_file().save(dir.file("f.dat"));
    ASSERT_EQ(mkfifo(dir.file("pipe.dat").c_str(), 0600), 0);
    dir.write("Control.txt", "Train on columns 1 - 2 in f.dat\nGuess columns 3 - 3 in pipe.dat\n");
    const ProgramRun at_check = run_program(c.exe, dir.path(), {}, bounded);
    EXPECT_EQ(at_check.status, 2) << c.exe;
    EXPECT_EQ(at_check.err, c.not_opened) << c.exe;
    EXPECT_EQ(at_check.out.find("[init]"), std::string::npos) << c.exe;

    // swapped.dat passes the check; the FIFO takes its name when the training ends.
    sample_file().save(dir.file("swapped.dat"));
    ASSERT_EQ(rename(dir.file("pipe.dat").c_str(), dir.file("probe.swap").c_str()), 0);
    dir.write("Control.txt", "Train on columns 1 - 2 in f.dat\nGuess columns 3 - 3 in swapped.dat\n");
    const ProgramRun at_load = run_program(c.exe, dir.path(), {}, bounded);
    EXPECT_EQ(at_load.status, 2) << c.exe;
    EXPECT_EQ(at_load.err, std::regex_replace(c.not_opened, std::regex("pipe"), "swapped")) << c.exe;
    EXPECT_NE(at_load.out.find("[end training]"), std::string::npos) << c.exe;
  }
}

TEST(Control, AControlFileThatCannotBeReadIsAFatalError) {
  for (const auto& [exe, banner] : {std::pair{PROBE_V11, "PROBE v11"}, std::pair{PROBE_REDUCED, "PROBE reduced"}}) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("Control.txt").c_str(), 0755), 0);
    const ProgramRun run = run_program(exe, dir.path());
    EXPECT_EQ(run.out, banner);
    EXPECT_EQ(run.err, "\n****Fatal Error: ***Could not open control file CONTROL.TXT!\n");
    EXPECT_EQ(run.status, 2);
  }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool UNDER_ASAN = true;
#else
constexpr bool UNDER_ASAN = false;
#endif

// A file name longer than the memory holds (160 MB under a 256 MB address space, as 600 MB under
// 1 GB): the memory routines' message, status 2, in every program, before its recognizer starts.
TEST(Control, AFileNameTooLongForTheMemoryEndsWithTheOutOfMemoryMessage) {
  if (UNDER_ASAN) GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
  TempDir dir;
  {
    std::ofstream control(dir.file("Control.txt"), std::ios::binary);
    control << "Train on columns 1 - 1 in ";
    const std::string block(1 << 20, 'n');
    for (int k = 0; k < 160; ++k) control << block;
    control << "\n";
  }
  RunOptions options;
  options.address_space_limit = 256LL << 20;
  const std::regex out_of_memory(R"(\n\*\*\*Mem alloc #[0-9]+ failed on [0-9]+ bytes\*\*\*)");
  for (const char* exe : {PROBE_V11, PROBE_V10, PROBE_REDUCED, CORRTEST, NETTEST, SHAPETEST, MEANTEST, CODETEST,
                          CODETEST2}) {
    const ProgramRun run = run_program(exe, dir.path(), {}, options);
    EXPECT_TRUE(std::regex_match(run.err, out_of_memory)) << exe << ": " << run.err;
    EXPECT_EQ(run.status, 2) << exe;
    EXPECT_EQ(run.out.find("\n"), run.out.find("\nVersion uses")) << exe << ": " << run.out;
  }
}

}  // namespace
