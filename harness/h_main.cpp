/*
 * Runs one whole evaluation from the command line to the exit status. The control file is parsed
 * completely into a list of training lines and a list of test lines before the recognizer is
 * started, so its problems surface before any training. Training lines then go through
 * LoadAndTrain and test lines through LoadAndTest, which adds to the shared Right, Total and
 * ElapsedTime that the score line is computed from. Failures leave through FatalError; bad
 * arguments return a status instead.
 */
#include "h_main.h"

// The driver: the arguments, the banner, the control file read whole and checked, the training and
// test lines in turn, the score line.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "exit_status.h"
#include "h_dbg.h"
#include "h_driver.h"
#include "h_settings.h"
#include "platform.h"
#include "recognizer.h"

using harness_driver::ControlLine;
using harness_driver::FileHandle;
using harness_driver::format_message;

// Formats twice: the first pass only measures, the second writes. The measuring pass uses up its
// argument list, hence the copy. A negative length from a formatting error is treated as 0.
std::string harness_driver::format_message(const char* fmt, ...) {
  std::va_list ap;
  va_start(ap, fmt);
  std::va_list ap2;
  va_copy(ap2, ap);
  const int n = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  std::string text;
  const std::size_t size = n > 0 ? static_cast<std::size_t>(n) : 0;
  or_out_of_memory(size + 1, [&] { text.resize(size); });
  // The extra byte is the string's own terminator, which vsnprintf overwrites with another null.
  std::vsnprintf(text.data(), text.size() + 1, fmt, ap2);
  va_end(ap2);
  return text;
}

void FatalError(const char* msg) {
  std::fprintf(stderr, "\n****Fatal Error: %s", msg);
  plat_Exit(EXIT_FATAL);
}

int harness_main(const char* banner, int argc, char** argv) {
  const char* answers = nullptr;
  const char* slash = argc > 0 ? std::strrchr(argv[0], '/') : nullptr;
  const char* program = slash != nullptr ? slash + 1 : argc > 0 ? argv[0] : "";
  for (int k = 1; k < argc; ++k) {
    // A second --answers fails this test and is reported as an unexpected argument.
    const bool answers_option = std::strcmp(argv[k], "--answers") == 0 && answers == nullptr;
    if (answers_option && k + 1 < argc && argv[k + 1][0] != '\0') {
      answers = argv[++k];
      continue;
    }
    if (answers_option) {
      std::fprintf(stderr, "%s: --answers needs a file name\nusage: %s [--answers FILE]\n", program, program);
    } else {
      std::fprintf(stderr, "%s: unexpected argument \"%s\"\nusage: %s [--answers FILE]\n", program, argv[k], program);
    }
    return EXIT_FATAL;
  }
  if (answers != nullptr) OpenAnswers(answers);

  std::fputs(banner, stdout);
  if constexpr (HARNESS.formatter_and_trace) DbgStartTrace();
  FileHandle control_file(std::fopen("Control.txt", "r"));
  std::FILE* control = control_file.get();
  if (control == nullptr) FatalError("***Could not open control file CONTROL.TXT!\n");

  std::vector<ControlLine> train;
  std::vector<ControlLine> test;
  const int train_stop = harness_driver::read_control_lines(control, TRAIN_FORM, train);
  const std::string train_stop_text = train_stop != -1 ? harness_driver::echoed_text() : std::string();
  const int test_stop = harness_driver::read_control_lines(control, TEST_FORM, test);
  // A directory, or a file that cannot be read, is no more a control file than a missing one.
  if (std::ferror(control)) FatalError("***Could not open control file CONTROL.TXT!\n");
  // What stopped the training lines is normally the first test line, so it counts as a stopping
  // text only when no test line was read.
  std::string stop_text = test.empty() ? train_stop_text : std::string();
  if (test_stop != -1) stop_text += harness_driver::echoed_text();
  if (test_stop != -1 || !stop_text.empty()) harness_driver::warn_about_stopping_line(control, stop_text, !test.empty());
  control_file.reset();
  harness_driver::warn_about_overlaps(train, test);

  rec_InitRecognizer();
  // Control lines count instances from 1 and the store from 0: a range of 1 to 10 becomes 0 to 9.
  for (const ControlLine& line : train) LoadAndTrain(line.file_name.c_str(), line.begin - 1, line.end - 1);
  rec_EndTraining();

  ElapsedTime = 0.0;
  Right = 0.0;
  Total = 0.0;
  for (const ControlLine& line : test) LoadAndTest(line.file_name.c_str(), line.begin - 1, line.end - 1);
  CloseAnswers();

  // A zero elapsed time would divide by zero, so the rate falls back to the sample count. Credit
  // of 45 over 60 samples gives 75.0%.
  const double rate = ElapsedTime != 0.0 ? Total / ElapsedTime : Total;
  const double percent = Total != 0.0 ? 100.0 * Right / Total : 0.0;
  std::printf("\nScore: %.0lf/%.0lf = %.1lf%% in %.0lf seconds (%.0lf chars/sec)\n", Right, Total, percent, ElapsedTime,
              rate);
  // A score line that never reached its reader is a failed run, not a normal one.
  const bool flushed = std::fflush(stdout) == 0;
  if (!flushed || std::ferror(stdout)) {
    // errno describes the failure only when the flush itself failed; an error flag left by an
    // earlier write is reported as EIO.
    FatalError(format_message("***Error writing standard output: %s!\n", std::strerror(flushed ? EIO : errno)).c_str());
  }
  return EXIT_NORMAL_RUN;
}

