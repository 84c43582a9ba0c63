// The parts of the driver and what each gives the others: the loader (h_load.cpp), the control
// file (h_control.cpp), the answers log with its signal handling (h_answers.cpp), the loops and
// the scoring (h_loops.cpp) and the driver itself (h_main.cpp). For these files only; the face of
// the harness is h_main.h.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "gesture.h"
#include "h_mem.h"

namespace harness_driver {

// The standard containers of the harness (file names, messages, the control lines) report an
// exhausted heap by throwing; a run ends then as after any other failed allocation, with the
// memory routines' message and status 2, never with an uncaught exception.

template <typename Grow>
void or_out_of_memory(std::size_t bytes, Grow grow) {
  try {
    grow();
  } catch (const std::bad_alloc&) {
    mem_AllocFailed(bytes);
  }
}

// Messages of our own (warnings, damaged counts, bad control lines) name a file of any length, so
// they are formatted here rather than through the fixed-size message formatter.
std::string format_message(const char* fmt, ...);

// Closes a stream at the end of its scope. A program ends through exit, which closes streams
// anyway; a test's exit handler (plat_SetExitHandler) unwinds through these scopes instead.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// ---- The loader -------------------------------------------------------------------------------

// The data file being read, for messages and the answers log; "" between files.
extern const char* current_file_name;
extern std::size_t current_file_name_length;

// Which file a name stands for, so that two names of one file are known as one.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
};

// Opens |file_name| and reads its header as loading it does, so that a file that would end the
// run ends it before the first training sample, with the message it gets when it is loaded.
FileId CheckDataFile(const char* file_name);

// ---- The control file --------------------------------------------------------------------------

// The control file is read whole before the first training sample, and every data file it names
// is opened and its header read, so that a wrong name or a damaged file ends the run before the
// work rather than hours into it.

struct ControlLine {
  INT32 begin = 0;
  INT32 end = 0;
  std::string file_name;
  FileId id;
};

// Reads the lines of |form| up to the first that is not one, checking each; returns the result
// of the scan that stopped (-1: the end of the file).
int read_control_lines(std::FILE* control, const char* form, std::vector<ControlLine>& lines);

// What the scan that stopped the reading consumed (up to its first 120 characters).
std::string echoed_text();

// Warns about the line at which the reading stopped when it looks like a Train or Guess line that
// went wrong; |stop_text| is what the scans consumed of it, the rest of the line is read here.
void warn_about_stopping_line(std::FILE* control, std::string stop_text, bool after_guess_lines);

// Warns where a test line takes samples that a training line of the same file trained on: such a
// score measures recall, not recognition. One warning per test line, naming the first training line
// it overlaps and how many more it does: a control file of many lines on one file would otherwise
// warn of every pair (a few hundred KB of lines gave gigabytes of warnings).
void warn_about_overlaps(const std::vector<ControlLine>& train, const std::vector<ControlLine>& test);

// ---- The answers log ---------------------------------------------------------------------------

// Adds the line of one answer to the answers log, when there is one (OpenAnswers).
void write_answer(INT16 c, INT32 column, INT16 g1, INT16 w1, INT16 g2, INT16 w2, INT16 g3, INT16 w3, double credit);

}  // namespace harness_driver
