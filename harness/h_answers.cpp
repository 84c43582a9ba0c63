// The answers log: opened before the banner, a line per test sample, put in place at the end;
// written under a temporary name that the exit and the signals that end a run remove.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "h_driver.h"
#include "h_main.h"

namespace {

using harness_driver::current_file_name;
using harness_driver::current_file_name_length;
using harness_driver::format_message;
using harness_driver::or_out_of_memory;

// The answers log, when asked for. A log to a regular file is written under a temporary name
// beside it and renamed into place once complete, so that a run that fails (a full disk, a fatal
// error, the break key) leaves the previous log as it was; a device or a pipe is written directly.
std::FILE* answers_file = nullptr;
std::string answers_path;
std::string answers_temp;  // "" when the log goes straight to |answers_path| or has been renamed
int answers_errno = 0;     // of the first write that failed; 0 while every write succeeded

const char* volatile temp_for_signal = nullptr;

void remove_answers_temp() {
  temp_for_signal = nullptr;
  if (!answers_temp.empty()) unlink(answers_temp.c_str());
}

// The break key, a terminal hang-up and a termination request end the program without exit, so
// without remove_answers_temp: while the temporary exists, a handler of our own removes it and
// then ends the program as the signal would have. A signal that was ignored (nohup) stays
// ignored, and a handler a recognizer installs later (nettest's break key) takes over; that
// handler ends through plat_Exit, whose exit removes the temporary.
constexpr int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int NUM_CLEANUP_SIGNALS = sizeof CLEANUP_SIGNALS / sizeof CLEANUP_SIGNALS[0];
struct sigaction earlier_actions[NUM_CLEANUP_SIGNALS];
bool cleanup_installed[NUM_CLEANUP_SIGNALS];
// temp_for_signal, above: the temporary's name for the handler; null when there is none (set
// with the signals blocked, cleared once the name is gone, so that the handler never sees a
// stale one).

extern "C" void remove_temp_and_end(int sig) {
  const char* temp = temp_for_signal;
  if (temp != nullptr) unlink(temp);
  // SA_RESETHAND has put back the default action and SA_NODEFER left the signal unblocked, so
  // the signal raised again ends the program with its own status.
  raise(sig);
}

// Blocks the three signals; returns the mask to restore.
sigset_t block_cleanup_signals() {
  sigset_t set;
  sigset_t earlier;
  sigemptyset(&set);
  for (int sig : CLEANUP_SIGNALS) sigaddset(&set, sig);
  sigprocmask(SIG_BLOCK, &set, &earlier);
  return earlier;
}

void install_cleanup_handlers() {
  for (int k = 0; k < NUM_CLEANUP_SIGNALS; ++k) {
    sigaction(CLEANUP_SIGNALS[k], nullptr, &earlier_actions[k]);
    if (earlier_actions[k].sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = remove_temp_and_end;
    action.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
    sigemptyset(&action.sa_mask);
    cleanup_installed[k] = sigaction(CLEANUP_SIGNALS[k], &action, nullptr) == 0;
  }
}

// Puts back what was there before, where our handler is still the one installed.
void remove_cleanup_handlers() {
  for (int k = 0; k < NUM_CLEANUP_SIGNALS; ++k) {
    if (!cleanup_installed[k]) continue;
    cleanup_installed[k] = false;
    struct sigaction current {};
    sigaction(CLEANUP_SIGNALS[k], nullptr, &current);
    if (current.sa_handler == remove_temp_and_end) sigaction(CLEANUP_SIGNALS[k], &earlier_actions[k], nullptr);
  }
}

// Writes one log line: "%s\t%d\t%ld\t%d\t%d\t%d\t%d\t%d\t%d\t%.6f\n" of the file name, the code,

char* put_int(char* at, long value) { return std::to_chars(at, at + 24, value).ptr; }

}  // namespace

// the column, g1, w1, g2, w2, g3, w3 and the credit, the same bytes as printf gives, formatted by
// hand: formatted output cost a quarter of the test loop's time with the log on. The file name's
// length is the name's own (current_file_name_length); the rest fits the buffer.
void harness_driver::write_answer(INT16 c, INT32 column, INT16 g1, INT16 w1, INT16 g2, INT16 w2, INT16 g3, INT16 w3, double credit) {
  if (answers_file == nullptr) return;
  char line[160];
  char* at = line;
  const long fields[] = {c, static_cast<long>(column), g1, w1, g2, w2, g3, w3};
  for (long value : fields) {
    *at++ = '\t';
    at = put_int(at, value);
  }
  *at++ = '\t';
  // The credit lies in 0..1; to_chars gives printf's "%.6f" (correctly rounded) for any value.
  if (credit == 0.0 && !std::signbit(credit)) {
    at = static_cast<char*>(std::memcpy(at, "0.000000", 8)) + 8;
  } else if (credit == 1.0) {
    at = static_cast<char*>(std::memcpy(at, "1.000000", 8)) + 8;
  } else {
    at = std::to_chars(at, line + sizeof line - 1, credit, std::chars_format::fixed, 6).ptr;
  }
  *at++ = '\n';
  const std::size_t length = static_cast<std::size_t>(at - line);
  const bool whole =
      std::fwrite(current_file_name, 1, current_file_name_length, answers_file) == current_file_name_length &&
      std::fwrite(line, 1, length, answers_file) == length;
  if (!whole && answers_errno == 0) answers_errno = errno != 0 ? errno : EIO;
}

void OpenAnswers(const char* path) {
  or_out_of_memory(std::strlen(path) + 1, [&] { answers_path = path; });
  struct stat st {};
  const bool exists = stat(path, &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    FatalError(format_message("***Could not create answers file %s: %s!\n", path, std::strerror(EISDIR)).c_str());
  }
  if (exists && !S_ISREG(st.st_mode)) {
    answers_file = std::fopen(path, "w");
  } else {
    std::string temp;
    or_out_of_memory(answers_path.size() + 11, [&] { temp = answers_path + ".tmpXXXXXX"; });
    // Blocked from before the file exists until the handler knows its name.
    const sigset_t earlier_mask = block_cleanup_signals();
    const int fd = mkstemp(temp.data());
    // mkstemp makes the file private; the log is shared like any other output.
    if (fd >= 0 && fchmod(fd, 0644) == 0) answers_file = fdopen(fd, "w");
    if (answers_file == nullptr) {
      const int saved_errno = errno;
      if (fd >= 0) {
        close(fd);
        unlink(temp.c_str());
      }
      errno = saved_errno;
    } else {
      answers_temp = std::move(temp);
      std::atexit(remove_answers_temp);
      temp_for_signal = answers_temp.c_str();
      install_cleanup_handlers();
    }
    sigprocmask(SIG_SETMASK, &earlier_mask, nullptr);
  }
  if (answers_file == nullptr) {
    FatalError(format_message("***Could not create answers file %s: %s!\n", path, std::strerror(errno)).c_str());
  }
  // One line per sample: a large buffer keeps the log out of the timed loop's way.
  std::setvbuf(answers_file, nullptr, _IOFBF, 1 << 20);
}

void CloseAnswers() {
  if (answers_file == nullptr) return;
  if (std::fflush(answers_file) != 0 && answers_errno == 0) answers_errno = errno;
  if (std::fclose(answers_file) != 0 && answers_errno == 0) answers_errno = errno;
  answers_file = nullptr;
  if (answers_errno == 0 && !answers_temp.empty() && std::rename(answers_temp.c_str(), answers_path.c_str()) != 0) {
    answers_errno = errno;
  }
  // The temporary is gone (renamed) or stays for remove_answers_temp at exit.
  if (answers_errno == 0) {
    temp_for_signal = nullptr;
    remove_cleanup_handlers();
  }
  if (answers_errno != 0) {
    FatalError(
        format_message("***Error writing answers file %s: %s!\n", answers_path.c_str(), std::strerror(answers_errno))
            .c_str());
  }
  answers_temp.clear();
}
