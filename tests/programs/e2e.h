// Helpers of the end-to-end tests: a run directory with a control file and data files.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>

#include "fixture_writer.h"
#include "run_program.h"

/// The warning of a run whose test columns |guess_begin| to |guess_end| of |file| overlap its
/// training columns |train_begin| to |train_end| (the first training line they overlap) and |more|
/// later training lines.
inline std::string overlap_warning(int guess_begin, int guess_end, int train_begin, int train_end,
                                   const std::string& file = "f.dat", int more = 0) {
  const auto range = [](int b, int e) { return std::to_string(b) + " - " + std::to_string(e); };
  const std::string others = more == 0   ? ""
                             : more == 1 ? " (and 1 more Train line overlaps it)"
                                         : " (and " + std::to_string(more) + " more Train lines overlap it)";
  return "\n***Warning: Guess columns " + range(guess_begin, guess_end) + " in " + file + " overlaps Train on columns " +
         range(train_begin, train_end) + " in " + file + ": columns " +
         range(std::max(guess_begin, train_begin), std::min(guess_end, train_end)) + " are tested on what was trained" +
         others + "!";
}

/// |err| without the overlap warnings, for runs that train and test on the same columns on purpose.
inline std::string without_overlap_warnings(const std::string& err) {
  static const std::regex overlap(
      R"(\n\*\*\*Warning: Guess columns [^\n]* are tested on what was trained( \(and [0-9]+ more Train lines? overlaps? it\))?!)");
  return std::regex_replace(err, overlap, "");
}

/// Replaces the timing figures of the score line, which vary from run to run, by "T" and "R".
inline std::string mask_timing(const std::string& out) {
  static const std::regex timing(R"(in [0-9]+ seconds \([0-9]+ chars/sec\))");
  return std::regex_replace(out, timing, "in T seconds (R chars/sec)");
}

/// Runs |exe| in a fresh directory holding Control.txt with |control| (none when null) and the
/// data file "f.dat" written from |data|; masks the timing figures unless |exact_timing|.
inline ProgramRun run_in_dir(const std::string& exe, const char* control, const FixtureWriter& data,
                             bool exact_timing = false) {
  TempDir dir;
  if (control != nullptr) dir.write("Control.txt", control);
  data.save(dir.file("f.dat"));
  ProgramRun run = run_program(exe, dir.path());
  if (!exact_timing) run.out = mask_timing(run.out);
  return run;
}

/// The two fatal errors of the version 1.1 harness that every program shows alike: no control
/// file, and a control line naming a data file that does not exist (found before the recognizer
/// starts). |banner| is all the program prints before it reads the control file.
inline void expect_harness_fatal_errors(const std::string& exe, const std::string& banner, const FixtureWriter& data) {
  const ProgramRun no_control = run_in_dir(exe, nullptr, data);
  EXPECT_EQ(no_control.out, banner);
  EXPECT_EQ(no_control.err, "\n****Fatal Error: ***Could not open control file CONTROL.TXT!\n");
  EXPECT_EQ(no_control.status, 2);

  const ProgramRun no_data = run_in_dir(exe, "Train on columns 1 - 2 in nothere.dat\n", data);
  EXPECT_EQ(no_data.out, banner);
  EXPECT_EQ(no_data.err, "\n****Fatal Error: \n***File nothere.dat not found!\n");
  EXPECT_EQ(no_data.status, 2);
}
