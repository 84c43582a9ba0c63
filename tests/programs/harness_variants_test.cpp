// The three harness variants end to end, each with the probe recognizer: what every variant
// prints, visits and reports, and where they differ.
#include <gtest/gtest.h>

#include "e2e.h"

namespace {

// Codes 58 (':') and 300 (slot 1) lie outside the filter of version 1.1; 'A' has an empty
// instance between two whole ones.
FixtureWriter sample_file() {
  FixtureWriter file;
  // The last argument sets the stroke's point count, which is also the code the probe guesses. The
  // first 'A' is thus guessed right (65 points) and the third wrong (66), so a score shows exactly
  // which instances were tested.
  file.record_of('A', {line_gesture(10, 10, 1, 1, 65), {}, line_gesture(10, 10, 1, 1, 66)});
  file.record_of(':', {line_gesture(10, 10, 1, 1, 58)});
  // Two points make the probe guess 2, while this record is trained as code 1, so it counts as a
  // miss wherever it is visited.
  file.record_of(300, {line_gesture(10, 10, 1, 1, 2)});
  return file;
}

// Training and testing share their columns on purpose: the overlap warns but does not stop the
// run.
const char* const CONTROL = "Train on columns 1 - 3 in f.dat\nGuess columns 1 - 3 in f.dat\n";

TEST(HarnessVariants, Version11) {
  const ProgramRun run = run_in_dir(PROBE_V11, CONTROL, sample_file());
  // Only the two whole 'A' instances are tested, and the one of 65 points is right: 1/2.
  EXPECT_EQ(run.out,
            "PROBE v11\n[init]"
            "\nReading datafile into memory... <A> <:> <c=300>\nTraining..."
            "\n[train 65 strokes=1]\nSkipped char=A inst=1\n[train 65 strokes=1]\n[end training]"
            "\nReading datafile into memory... <A> <:> <c=300>\nTesting..."
            "\n[guess strokes=1]\nSkipped char=A inst=1\n[guess strokes=1]"
            "\nScore: 1/2 = 50.0% in T seconds (R chars/sec)\n");
  EXPECT_EQ(run.err,
            "\n***Warning: Guess columns 1 - 3 in f.dat overlaps Train on columns 1 - 3 in f.dat: columns 1 - 3 are "
            "tested on what was trained!");
  // Status 1 goes with a run that got as far as its score; fatal errors end with 2.
  EXPECT_EQ(run.status, 1);
}

TEST(HarnessVariants, Version10VisitsEveryCodeAndKeepsEmptyInstances) {
  const ProgramRun run = run_in_dir(PROBE_V10, CONTROL, sample_file());
  // Visits go by code (1, 58, 65), not by the file's order, which starts with 'A'. The empty
  // instance counts as a test without a guess, so only ':' and the first 'A' are right: 2/5.
  EXPECT_EQ(run.out,
            "PROBE v10\n[init]"
            "\nReading datafile into memory... <A> <:> <c=300>\nTraining..."
            "\n[train 1 strokes=1]\n[train 58 strokes=1]"
            "\n[train 65 strokes=1]\n[train 65 strokes=0]\n[train 65 strokes=1]\n[end training]"
            "\nReading datafile into memory... <A> <:> <c=300>\nTesting..."
            "\n[guess strokes=1]\n[guess strokes=1]\n[guess strokes=1]\n[guess strokes=0]\n[guess strokes=1]"
            "\nScore: 2/5 = 40.0% in T seconds (R chars/sec)\n");
  EXPECT_EQ(run.status, 1);
}

TEST(HarnessVariants, Version10PassesOverSlotsOfAFileCutShort) {
  FixtureWriter file;
  // The record announces three instances but holds one, so columns 2 and 3 have nothing to read.
  file.record('A', 3).instance(line_gesture(10, 10, 1, 1, 65));
  const ProgramRun run = run_in_dir(PROBE_V10, "Guess columns 1 - 3 in f.dat\n", file);
  // Without a Train line nothing is loaded for training, yet rec_EndTraining is still called. The
  // two absent slots do not count as tests, hence 1/1.
  EXPECT_EQ(run.out,
            "PROBE v10\n[init]\n[end training]"
            "\nReading datafile into memory... <A>\nTesting...\n[guess strokes=1]"
            "\nScore: 1/1 = 100.0% in T seconds (R chars/sec)\n");
  EXPECT_NE(run.err.find("ends inside a record at byte 148!"), std::string::npos) << run.err;
}

TEST(HarnessVariants, ReducedVariantFileMessages) {
  TempDir dir;
  dir.write("Control.txt", "Train on columns 1 - 3 in missing.dat\n");
  ProgramRun run = run_program(PROBE_REDUCED, dir.path());
  // No "[init]" follows the banner: the file is missed before the recognizer starts.
  EXPECT_EQ(run.out, "PROBE reduced");
  EXPECT_EQ(run.err, "\n****Fatal Error: Could not open datafile for reading.");
  EXPECT_EQ(run.status, 2);

  // A directory can be opened for reading but not read, which gets past the open error to the read
  // error.
  dir.write("Control.txt", "Train on columns 1 - 3 in .\n");
  run = run_program(PROBE_REDUCED, dir.path());
  EXPECT_EQ(run.err, "\n****Fatal Error: Error reading data file!");
  EXPECT_EQ(run.status, 2);

  run = run_in_dir(PROBE_REDUCED, CONTROL, sample_file());
  EXPECT_NE(run.out.find("\n[train 65 strokes=1]\nSkipped char=A inst=1\n[train 65 strokes=1]"), std::string::npos);
  EXPECT_EQ(run.status, 1);
}

}  // namespace
