// Faults under every writer of files on main: a full disk at every size of interest (a file size
// limit), an output path taken by a directory, and a standard output that cannot be written. Each
// run must end with its message and status and leave every earlier file whole, or succeed.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e.h"
#include "fault_support.h"

namespace {

// Sizes at which the disk fills: before the first byte, after one, half way, one short, exactly.
std::vector<long long> limits_for(std::size_t size) {
  const long long n = static_cast<long long>(size);
  return {0, 1, n / 2, n - 1};
}

FixtureWriter sample_file() {
  FixtureWriter file;
  for (int code = 'A'; code <= 'E'; ++code) {
    std::vector<FixtureGesture> columns;
    for (int k = 0; k < 6; ++k) columns.push_back(line_gesture(100 + k, 100, code - 'A' + 1, k % 3 - 1, 20));
    file.record_of(code, columns);
  }
  return file;
}

const char* const CONTROL = "Train on columns 1 - 3 in f.dat\nGuess columns 4 - 6 in f.dat\n";
const char* const EARLIER_LOG = "an earlier answers log\n";

std::string score_line_cut(const std::string& out) { return out.substr(0, out.find("\nScore:")); }

TEST(AnswersLog, FullDiskAtEverySizeKeepsTheEarlierLogAndLeavesNoTemporary) {
  TempDir dir;
  dir.write("Control.txt", CONTROL);
  sample_file().save(dir.file("f.dat"));
  const ProgramRun good = run_program(CORRTEST, dir.path(), {"--answers", "answers.tsv"});
  ASSERT_EQ(good.status, 1) << good.err;
  const std::string log = file_contents(dir.file("answers.tsv"));
  ASSERT_GT(log.size(), 100u);

  for (const long long limit : limits_for(log.size())) {
    dir.write("answers.tsv", EARLIER_LOG);
    const DirSnapshot before = snapshot(dir.path());
    RunOptions full_disk;
    full_disk.file_size_limit = limit;
    const ProgramRun run = run_program(CORRTEST, dir.path(), {"--answers", "answers.tsv"}, full_disk);
    EXPECT_EQ(run.status, 2) << limit;
    EXPECT_EQ(run.err, "\n****Fatal Error: ***Error writing answers file answers.tsv: File too large!\n") << limit;
    // Everything up to the score line was printed; the score of a run whose log was lost is not.
    EXPECT_EQ(mask_timing(run.out), score_line_cut(mask_timing(good.out))) << limit;
    EXPECT_EQ(differences(snapshot(dir.path()), before), "") << limit;
  }

  RunOptions room;
  room.file_size_limit = static_cast<long long>(log.size());
  const ProgramRun run = run_program(CORRTEST, dir.path(), {"--answers", "answers.tsv"}, room);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(file_contents(dir.file("answers.tsv")), log);
}

TEST(AnswersLog, FatalErrorDuringTheRunKeepsTheEarlierLog) {
  TempDir dir;
  // The second test line names a file that does not exist: the run ends half way through the log.
  dir.write("Control.txt", std::string(CONTROL) + "Guess columns 1 - 6 in gone.dat\n");
  sample_file().save(dir.file("f.dat"));
  dir.write("answers.tsv", EARLIER_LOG);
  const DirSnapshot before = snapshot(dir.path());
  const ProgramRun run = run_program(CORRTEST, dir.path(), {"--answers", "answers.tsv"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "\n****Fatal Error: \n***File gone.dat not found!\n");
  EXPECT_EQ(differences(snapshot(dir.path()), before), "");
}

TEST(AnswersLog, DirectoryInThePlaceOfTheLogIsRefusedBeforeTheRun) {
  TempDir dir;
  dir.write("Control.txt", CONTROL);
  sample_file().save(dir.file("f.dat"));
  std::filesystem::create_directory(dir.file("answers.tsv"));
  const DirSnapshot before = snapshot(dir.path());
  const ProgramRun run = run_program(CORRTEST, dir.path(), {"--answers", "answers.tsv"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "\n****Fatal Error: ***Could not create answers file answers.tsv: Is a directory!\n");
  EXPECT_EQ(differences(snapshot(dir.path()), before), "");
}

// Every program: a standard output that cannot take the run is a fatal error, not a normal run;
// the answers log, complete by then, is in place.
TEST(StandardOutput, FullStandardOutputIsAFatalErrorWithTheLogWhole) {
  const char* const programs[] = {CORRTEST, MEANTEST, SHAPETEST, CODETEST, CODETEST2};
  for (const char* exe : programs) {
    TempDir dir;
    dir.write("Control.txt", CONTROL);
    sample_file().save(dir.file("f.dat"));
    const ProgramRun good = run_program(exe, dir.path(), {"--answers", "good.tsv"});
    ASSERT_EQ(good.status, 1) << exe << good.err;
    RunOptions full;
    full.stdout_path = "/dev/full";
    const ProgramRun run = run_program(exe, dir.path(), {"--answers", "answers.tsv"}, full);
    EXPECT_EQ(run.status, 2) << exe;
    EXPECT_EQ(run.err, "\n****Fatal Error: ***Error writing standard output: No space left on device!\n") << exe;
    EXPECT_EQ(file_contents(dir.file("answers.tsv")), file_contents(dir.file("good.tsv"))) << exe;
  }
}

// ---------------------------------------------------------------------------------------------
// gesturetool

// Two UJI writers, two characters each.
const char* const UJI =
    "WORD a trn_UJI_W01-01\n  NUMSTROKES 1\n    POINTS 3 # 0 0 10 10 20 0\n"
    "WORD b trn_UJI_W01-02\n  NUMSTROKES 2\n    POINTS 2 # 0 0 0 40\n    POINTS 1 # 5 -5\n"
    "WORD a trn_UJI_W02-01\n  NUMSTROKES 1\n    POINTS 3 # 0 0 12 9 22 1\n"
    "WORD b trn_UJI_W02-02\n  NUMSTROKES 2\n    POINTS 2 # 1 0 0 42\n    POINTS 1 # 6 -4\n";

const char* const ANSWERS =
    "f.dat\t65\t1\t65\t900\t66\t100\t-1\t0\t0.900000\n"
    "f.dat\t66\t1\t65\t700\t66\t300\t-1\t0\t0.300000\n";

struct Writer {
  const char* name;
  std::vector<std::string> args;
  const char* output;     // the file it writes
  const char* err_label;  // how its messages begin
};

const Writer WRITERS[] = {
    {"synth", {"synth", "out.dat", "--writers", "2"}, "out.dat", "gesturetool synth: "},
    {"convert", {"convert", "--from", "uji", "u.txt", "-o", "out.dat"}, "out.dat", "gesturetool convert: "},
    {"render", {"render", "in.dat", "-o", "out.svg"}, "out.svg", "gesturetool render: "},
    {"report", {"report", "answers.tsv", "-o", "out.svg"}, "out.svg", "gesturetool report: "},
};

// A directory holding the inputs every writer reads.
void put_inputs(const TempDir& dir) {
  dir.write("u.txt", UJI);
  sample_file().save(dir.file("in.dat"));
  dir.write("answers.tsv", ANSWERS);
}

TEST(GesturetoolWriters, FullDiskAtEverySizeKeepsTheEarlierFileAndLeavesNoTemporary) {
  for (const Writer& w : WRITERS) {
    TempDir dir;
    put_inputs(dir);
    const ProgramRun good = run_program(GESTURETOOL, dir.path(), w.args);
    ASSERT_EQ(good.status, 0) << w.name << good.err;
    const std::string output = file_contents(dir.file(w.output));
    ASSERT_GT(output.size(), 10u) << w.name;

    for (const long long limit : limits_for(output.size())) {
      dir.write(w.output, "an earlier file\n");
      const DirSnapshot before = snapshot(dir.path());
      RunOptions full_disk;
      full_disk.file_size_limit = limit;
      const ProgramRun run = run_program(GESTURETOOL, dir.path(), w.args, full_disk);
      EXPECT_EQ(run.status, 2) << w.name << " " << limit;
      EXPECT_EQ(run.err, std::string(w.err_label) + w.output + ": File too large\n") << w.name << " " << limit;
      EXPECT_EQ(differences(snapshot(dir.path()), before), "") << w.name << " " << limit;
    }
    RunOptions room;
    room.file_size_limit = static_cast<long long>(output.size());
    const ProgramRun run = run_program(GESTURETOOL, dir.path(), w.args, room);
    EXPECT_EQ(run.status, 0) << w.name << run.err;
    EXPECT_EQ(run.out, good.out) << w.name;
    EXPECT_EQ(file_contents(dir.file(w.output)), output) << w.name;
  }
}

TEST(GesturetoolWriters, DirectoryInThePlaceOfTheOutputIsNamedAndLeftAlone) {
  for (const Writer& w : WRITERS) {
    TempDir dir;
    put_inputs(dir);
    std::filesystem::create_directory(dir.file(w.output));
    const DirSnapshot before = snapshot(dir.path());
    const ProgramRun run = run_program(GESTURETOOL, dir.path(), w.args);
    EXPECT_EQ(run.status, 2) << w.name;
    EXPECT_EQ(run.err, std::string(w.err_label) + w.output + ": Is a directory\n") << w.name;
    EXPECT_EQ(differences(snapshot(dir.path()), before), "") << w.name;
  }
}

TEST(GesturetoolWriters, FullStandardOutputFailsWithTheFileWhole) {
  for (const Writer& w : WRITERS) {
    TempDir dir;
    put_inputs(dir);
    const ProgramRun good = run_program(GESTURETOOL, dir.path(), w.args);
    ASSERT_EQ(good.status, 0) << w.name;
    const std::string output = file_contents(dir.file(w.output));
    std::filesystem::remove(dir.file(w.output));
    RunOptions full;
    full.stdout_path = "/dev/full";
    const ProgramRun run = run_program(GESTURETOOL, dir.path(), w.args, full);
    EXPECT_EQ(run.status, 2) << w.name;
    EXPECT_EQ(run.err, "gesturetool " + w.args[0] + ": error writing standard output\n") << w.name;
    EXPECT_EQ(file_contents(dir.file(w.output)), output) << w.name;
  }
  // The subcommands whose whole output is standard output.
  const std::vector<std::string> listings[] = {
      {"dump", "in.dat", "--points"}, {"stats", "in.dat"}, {"report", "answers.tsv"}};
  for (const std::vector<std::string>& args : listings) {
    TempDir dir;
    put_inputs(dir);
    RunOptions full;
    full.stdout_path = "/dev/full";
    const ProgramRun run = run_program(GESTURETOOL, dir.path(), args, full);
    EXPECT_EQ(run.status, 2) << args[0];
    EXPECT_EQ(run.err, "gesturetool " + args[0] + ": error writing standard output\n") << args[0];
  }
}

// The two outputs of a split go into place together or not at all: when the second cannot be
// written (a directory at its path, a disk that fills on the larger TEST), both keep their earlier
// files, and no temporary is left.
TEST(GesturetoolWriters, ConvertSplitPutsBothOutputsInPlaceOrNeither) {
  // Writer W02's three samples go to TEST, W01's one to TRAIN: TEST is the larger file.
  const char* const uji =
      "WORD a trn_UJI_W01-01\n  NUMSTROKES 1\n    POINTS 3 # 0 0 10 10 20 0\n"
      "WORD a trn_UJI_W02-01\n  NUMSTROKES 1\n    POINTS 3 # 0 0 12 9 22 1\n"
      "WORD b trn_UJI_W02-02\n  NUMSTROKES 2\n    POINTS 2 # 1 0 0 42\n    POINTS 1 # 6 -4\n"
      "WORD c trn_UJI_W02-03\n  NUMSTROKES 1\n    POINTS 4 # 0 0 30 0 30 30 0 30\n";
  const std::vector<std::string> args = {"convert", "--from",       "uji", "u.txt",     "--split", "writer",
                                         "--test-share", "1/2", "-o",  "train.dat", "-o",      "test.dat"};
  TempDir dir;
  dir.write("u.txt", uji);
  const ProgramRun good = run_program(GESTURETOOL, dir.path(), args);
  ASSERT_EQ(good.status, 0) << good.err;
  const std::size_t train_size = file_contents(dir.file("train.dat")).size();
  const std::size_t test_size = file_contents(dir.file("test.dat")).size();
  ASSERT_LT(train_size, test_size);

  dir.write("train.dat", "the earlier train.dat\n");
  std::filesystem::remove(dir.file("test.dat"));
  std::filesystem::create_directory(dir.file("test.dat"));
  DirSnapshot before = snapshot(dir.path());
  ProgramRun run = run_program(GESTURETOOL, dir.path(), args);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "gesturetool convert: test.dat: Is a directory\n");
  EXPECT_EQ(differences(snapshot(dir.path()), before), "");

  std::filesystem::remove(dir.file("test.dat"));
  dir.write("test.dat", "the earlier test.dat\n");
  before = snapshot(dir.path());
  RunOptions full_disk;
  full_disk.file_size_limit = static_cast<long long>(test_size) - 1;  // room for TRAIN only
  run = run_program(GESTURETOOL, dir.path(), args, full_disk);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "gesturetool convert: test.dat: File too large\n");
  EXPECT_EQ(differences(snapshot(dir.path()), before), "");
}

}  // namespace

namespace {

// A data file and its sample table go into place together or not at all: when the table cannot
// be written (a directory at its path, a disk that fills on the table alone), neither output of
// the split changes and no temporary is left; the same for synth.
TEST(GesturetoolWriters, ASampleTableThatCannotBeWrittenLeavesNeitherFile) {
  // Writer ids of 300 characters: each table is larger than its data file.
  const std::string w1(300, '1'), w2(300, '2');
  const std::string uji = "WORD a trn_UJI_" + w1 + "-01\n  NUMSTROKES 1\n    POINTS 3 # 0 0 10 10 20 0\n" +
                          "WORD a trn_UJI_" + w2 + "-01\n  NUMSTROKES 1\n    POINTS 3 # 0 0 12 9 22 1\n";
  const std::vector<std::string> args = {"convert",      "--from", "uji", "u.txt",     "--split", "writer",
                                         "--test-share", "1/2",    "-o",  "train.dat", "-o",      "test.dat"};
  TempDir dir;
  dir.write("u.txt", uji);
  const ProgramRun good = run_program(GESTURETOOL, dir.path(), args);
  ASSERT_EQ(good.status, 0) << good.err;
  const std::size_t data_size =
      std::max(file_contents(dir.file("train.dat")).size(), file_contents(dir.file("test.dat")).size());
  ASSERT_GT(file_contents(dir.file("train.samples.tsv")).size(), data_size);
  for (const char* name : {"train.dat", "test.dat", "train.samples.tsv"})
    dir.write(name, std::string("earlier ") + name);
  std::filesystem::remove(dir.file("test.samples.tsv"));

  std::filesystem::create_directory(dir.file("test.samples.tsv"));
  DirSnapshot before = snapshot(dir.path());
  ProgramRun run = run_program(GESTURETOOL, dir.path(), args);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "gesturetool convert: test.samples.tsv: Is a directory\n");
  EXPECT_EQ(differences(snapshot(dir.path()), before), "");

  std::filesystem::remove(dir.file("test.samples.tsv"));
  before = snapshot(dir.path());
  RunOptions full_disk;
  full_disk.file_size_limit = static_cast<long long>(data_size);  // room for the data files only
  run = run_program(GESTURETOOL, dir.path(), args, full_disk);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "gesturetool convert: train.samples.tsv: File too large\n");
  EXPECT_EQ(differences(snapshot(dir.path()), before), "");

  TempDir synth;
  synth.write("out.dat", "an earlier out.dat\n");
  std::filesystem::create_directory(synth.file("out.samples.tsv"));
  before = snapshot(synth.path());
  run = run_program(GESTURETOOL, synth.path(), {"synth", "out.dat", "--writers", "2"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "gesturetool synth: out.samples.tsv: Is a directory\n");
  EXPECT_EQ(differences(snapshot(synth.path()), before), "");
}

}  // namespace
