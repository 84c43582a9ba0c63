// Helpers of the end-to-end tests: a run directory with a control file and data files.
#pragma once

#include <regex>
#include <string>

#include "fixture_writer.h"
#include "run_program.h"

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
