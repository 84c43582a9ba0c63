#include "h_main.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "arith16.h"
#include "exit_status.h"
#include "h_dbg.h"
#include "h_fmtstr.h"
#include "h_mem.h"
#include "h_rules.h"
#include "h_settings.h"
#include "platform.h"
#include "recognizer.h"

// Kept until exit: the store keeps the last data file after the test phase, and a fatal error
// leaves whatever it holds; the system takes it back when the program ends. Everything in it
// stays reachable through this array, so the leak check does not count it.
lpList CharData[256];
INT32 num_bytes = 0;
double Right = 0.0;
double Total = 0.0;
double ElapsedTime = 0.0;

const char* const TRAIN_FORM = "Train on columns %d - %d in %s\n";
const char* const TEST_FORM = "Guess columns %d - %d in %s\n";

namespace {

// ---------------------------------------------------------------------------------------------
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

std::string format_message(const char* fmt, ...) {
  std::va_list ap;
  va_start(ap, fmt);
  std::va_list ap2;
  va_copy(ap2, ap);
  const int n = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  std::string text;
  const std::size_t size = n > 0 ? static_cast<std::size_t>(n) : 0;
  or_out_of_memory(size + 1, [&] { text.resize(size); });
  std::vsnprintf(text.data(), text.size() + 1, fmt, ap2);
  va_end(ap2);
  return text;
}

// Closes a stream at the end of its scope. A program ends through exit, which closes streams
// anyway; a test's exit handler (plat_SetExitHandler) unwinds through these scopes instead.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// ---------------------------------------------------------------------------------------------
// The codes the loops walk: those of the character filter (harness_visits) lie from FIRST_CODE to
// LAST_CODE.

constexpr int FIRST_CODE = HARNESS.filter_codes ? 47 : 0;
constexpr int LAST_CODE = HARNESS.filter_codes ? 110 : 255;

// ---------------------------------------------------------------------------------------------
// The data file is read word by word through a buffer of our own, so that the parse walks the
// file once without a library call per word.

struct WordReader {
  std::FILE* file = nullptr;
  unsigned char buf[1 << 16];
  std::size_t pos = 0;
  std::size_t len = 0;
  bool odd_byte_at_end = false;  // the file ended one byte into a word
};

WordReader reader;

bool refill() {
  const std::size_t left = reader.len - reader.pos;
  std::memmove(reader.buf, reader.buf + reader.pos, left);
  reader.pos = 0;
  reader.len = left;
  while (reader.len < 2) {
    const std::size_t got = std::fread(reader.buf + reader.len, 1, sizeof reader.buf - reader.len, reader.file);
    if (got == 0) break;
    reader.len += got;
  }
  reader.odd_byte_at_end = reader.len == 1;
  return reader.len >= 2;
}

// Reads the next big-endian word; false at the end of the data (or on a read error, which the
// caller tells apart through the stream's indicators).
inline bool GetWord(INT16& word) {
  if (reader.len - reader.pos < 2 && !refill()) return false;
  word = static_cast<INT16>(static_cast<WORD>((reader.buf[reader.pos] << 8) | reader.buf[reader.pos + 1]));
  reader.pos += 2;
  num_bytes = static_cast<INT32>(static_cast<UINT32>(num_bytes) + 2u);
  return true;
}

// Reads one delta word as its two signed bytes.
inline bool GetDelta(int& dx, int& dy) {
  if (reader.len - reader.pos < 2 && !refill()) return false;
  // A delta is a signed byte of the file: the sign is meant.
  dx = static_cast<signed char>(reader.buf[reader.pos]);      // NOLINT(bugprone-signed-char-misuse)
  dy = static_cast<signed char>(reader.buf[reader.pos + 1]);  // NOLINT(bugprone-signed-char-misuse)
  reader.pos += 2;
  num_bytes = static_cast<INT32>(static_cast<UINT32>(num_bytes) + 2u);
  return true;
}

void free_instance_list(lpList list) {
  for (INT32 i = 0; i < list->num_items; ++i) {
    lpList gesture = list_at(list, i);
    if (gesture != nullptr) free_gesture(gesture);
  }
  mem_Free(list);
}

enum class ParseEnd { COMPLETE, INSIDE_HEADER, INSIDE_RECORD };

const char* current_file_name = "";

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
// the column, g1, w1, g2, w2, g3, w3 and the credit, the same bytes as printf gives, formatted by
// hand: formatted output cost a quarter of the test loop's time with the log on. The file name's
// length is the name's own (current_file_name_length); the rest fits the buffer.
std::size_t current_file_name_length = 0;

char* put_int(char* at, long value) { return std::to_chars(at, at + 24, value).ptr; }

void write_answer(INT16 c, INT32 column, INT16 g1, INT16 w1, INT16 g2, INT16 w2, INT16 g3, INT16 w3, double credit) {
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

[[noreturn]] void negative_count(const char* field, INT16 value, INT32 position) {
  FatalError(format_message("\n***Negative %s %d at byte %ld of data file %s!\n", field, value,
                            static_cast<long>(position), current_file_name)
                 .c_str());
}

// Reads a count field that must not be negative; false at the end of the data.
bool GetCount(const char* field, INT16& count) {
  const INT32 position = num_bytes;
  if (!GetWord(count)) return false;
  if (count < 0) negative_count(field, count, position);
  return true;
}

bool ReadHeader() {
  INT16 word;
  if (!GetWord(word)) return false;
  if (word != 0x2121) FatalError("***Header format error!***");
  INT16 header_size;
  if (!GetWord(header_size)) return false;
  if (header_size % 2 != 0) FatalError("***Header format error #2!***");
  if (!GetWord(word) || !GetWord(word)) return false;  // version major and minor, not interpreted
  for (int k = header_size / 2 - 3; k > 0; --k) {
    if (!GetWord(word)) return false;
  }
  return true;
}

// Reads one stroke of |num_pts| points after its count; null at the end of the data.
lpList ReadStroke(INT16 num_pts) {
  INT16 x;
  INT16 y;
  if (!GetWord(x) || !GetWord(y)) return nullptr;
  lpList stroke = alloc_list(num_pts);
  VHPoint pt{y, x};
  if (num_pts > 0) point_at(stroke, 0) = pt;
  for (INT32 k = 1; k < num_pts; ++k) {
    int dx;
    int dy;
    if (!GetDelta(dx, dy)) {
      mem_Free(stroke);
      return nullptr;
    }
    pt.h = add16(pt.h, dx);
    pt.v = add16(pt.v, dy);
    point_at(stroke, k) = pt;
  }
  return stroke;
}

// Reads one gesture of |num_strokes| strokes after its count; null at the end of the data.
lpList ReadGesture(INT16 num_strokes) {
  lpList gesture = alloc_list(num_strokes);
  for (INT32 s = 0; s < num_strokes; ++s) {
    const INT32 position = num_bytes;
    INT16 num_pts;
    lpList stroke = nullptr;
    if (GetWord(num_pts)) {
      if (num_pts < 0) {
        free_gesture(gesture, s);
        negative_count("num_pts", num_pts, position);
      }
      stroke = ReadStroke(num_pts);
    }
    if (stroke == nullptr) {
      free_gesture(gesture, s);
      return nullptr;
    }
    gesture->items[s].ptr = stroke;
  }
  return gesture;
}

ParseEnd ParseDataFormat() {
  if (!ReadHeader()) return ParseEnd::INSIDE_HEADER;
  for (;;) {
    INT16 char_code;
    INT16 num_protos;
    if (!GetCount("char_code", char_code)) {
      return reader.odd_byte_at_end ? ParseEnd::INSIDE_RECORD : ParseEnd::COMPLETE;
    }
    if (!GetCount("num_protos", num_protos)) return ParseEnd::INSIDE_RECORD;

    if (char_code >= 33 && char_code <= 126) {
      std::printf(" <%c>", char_code);
    } else {
      std::printf(" <c=%d>", char_code);
    }

    const int which = char_code >= 256 ? 1 : char_code;
    lpList instances = alloc_list(num_protos);
    for (INT32 i = 0; i < num_protos; ++i) instances->items[i].ptr = nullptr;
    if (CharData[which] != nullptr) free_instance_list(CharData[which]);
    CharData[which] = instances;

    for (INT32 i = 0; i < num_protos; ++i) {
      INT16 num_strokes;
      if (!GetCount("num_strokes", num_strokes)) return ParseEnd::INSIDE_RECORD;
      // An empty instance carries no stroke data. Version 1.0 keeps it as a gesture without
      // strokes; version 1.1 leaves its slot empty, and the loops report it as skipped.
      if constexpr (!HARNESS.keep_empty_instances) {
        if (num_strokes == 0) continue;
      }
      lpList gesture = ReadGesture(num_strokes);
      if (gesture == nullptr) return ParseEnd::INSIDE_RECORD;
      instances->items[i].ptr = gesture;
    }
  }
}

// Opens |file_name| for reading when it is a regular file or a directory (which then fails to
// read); nullptr otherwise. A FIFO, a socket or a device is no data file: opened without the
// non-blocking flag, a FIFO without a writer would hold the run for ever. The check is made on the
// open file, so a name replaced between the check and the load is checked again.
std::FILE* open_regular_file(const char* file_name) {
  const int fd = open(file_name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  const int flags = fcntl(fd, F_GETFL);
  if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) || flags < 0 ||
      fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    return nullptr;
  }
  std::FILE* file = fdopen(fd, "rb");
  if (file == nullptr) close(fd);
  return file;
}

// Opens a data file for loading or checking; ends the run when it cannot be opened.
std::FILE* open_data_file(const char* file_name) {
  std::FILE* file = open_regular_file(file_name);
  if (file == nullptr) {
    if constexpr (HARNESS.plain_file_messages) {
      FatalError("Could not open datafile for reading.");
    } else {
      FatalError(FmtStr("\n***File %s not found!\n", file_name));
    }
  }
  return file;
}

void start_reading(std::FILE* file, const char* file_name) {
  num_bytes = 0;
  reader.file = file;
  reader.pos = reader.len = 0;
  reader.odd_byte_at_end = false;
  current_file_name = file_name;
  current_file_name_length = std::strlen(file_name);
}

[[noreturn]] void data_read_failed() {
  if constexpr (HARNESS.plain_file_messages) {
    FatalError("Error reading data file!");
  } else {
    FatalError(FmtStr("\n***Err reading file at loc %ld!", num_bytes));
  }
}

// Which file a name stands for, so that two names of one file are known as one.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
};

// Opens |file_name| and reads its header as loading it does, so that a file that would end the
// run ends it before the first training sample, with the message it gets when it is loaded.
FileId CheckDataFile(const char* file_name) {
  const FileHandle file(open_data_file(file_name));
  start_reading(file.get(), file_name);
  ReadHeader();
  if (std::ferror(file.get())) data_read_failed();
  reader.file = nullptr;
  num_bytes = 0;
  current_file_name = "";  // the caller's name does not outlive the check
  current_file_name_length = 0;
  struct stat st {};
  FileId id;
  if (fstat(fileno(file.get()), &st) == 0) id = FileId{st.st_dev, st.st_ino};
  return id;
}

// ---------------------------------------------------------------------------------------------
// Control file

// The text a scan consumed, kept (up to its first ECHO_CAP characters) for the warning on a line
// that ends the reading of the control file.
constexpr std::size_t ECHO_CAP = 120;
char scan_echo[ECHO_CAP];
std::size_t scan_echo_len = 0;  // characters consumed by the current scan, also beyond the cap

int scan_char(std::FILE* f) {
  const int ch = std::getc(f);
  if (ch != EOF) {
    if (scan_echo_len < ECHO_CAP) scan_echo[scan_echo_len] = static_cast<char>(ch);
    ++scan_echo_len;
  }
  return ch;
}

void unscan_char(int ch, std::FILE* f) {
  std::ungetc(ch, f);
  --scan_echo_len;
}

void skip_space(std::FILE* f) {
  int ch;
  while ((ch = scan_char(f)) != EOF && std::isspace(static_cast<unsigned char>(ch))) {
  }
  if (ch != EOF) unscan_char(ch, f);
}

bool scan_number(std::FILE* f, INT32& out) {
  skip_space(f);
  int ch = scan_char(f);
  bool negative = false;
  if (ch == '-' || ch == '+') {
    negative = ch == '-';
    ch = scan_char(f);
  }
  if (ch == EOF || !std::isdigit(static_cast<unsigned char>(ch))) {
    if (ch != EOF) unscan_char(ch, f);
    return false;
  }
  long long value = 0;
  while (ch != EOF && std::isdigit(static_cast<unsigned char>(ch))) {
    if (value <= INT32_MAX) value = value * 10 + (ch - '0');
    ch = scan_char(f);
  }
  if (ch != EOF) unscan_char(ch, f);
  if (value > INT32_MAX) value = INT32_MAX;
  out = static_cast<INT32>(negative ? -value : value);
  return true;
}

// Appends |ch| to the name; a name too long for the heap ends the run with the size it asked for.
void append_to_name(std::string& name, char ch) {
  if (name.size() == name.capacity()) {
    const std::size_t wanted = name.capacity() < 16 ? 32 : 2 * name.capacity();
    or_out_of_memory(wanted + 1, [&] { name.reserve(wanted); });
  }
  name.push_back(ch);
}

bool scan_token(std::FILE* f, std::string& out) {
  skip_space(f);
  out.clear();
  int ch;
  while ((ch = std::getc(f)) != EOF && !std::isspace(static_cast<unsigned char>(ch))) {
    ++scan_echo_len;  // the scan that reads a name does not end the reading: nothing to echo
    append_to_name(out, static_cast<char>(ch));
  }
  if (ch != EOF) std::ungetc(ch, f);
  return !out.empty();
}

void check_columns(const char* form, INT32 begin, INT32 end, const std::string& file_name) {
  if (begin >= 1) return;
  const char* what = form == TRAIN_FORM ? "Train on" : "Guess";
  FatalError(format_message("***Bad control line \"%s columns %ld - %ld in %s\": columns count from 1!\n", what,
                            static_cast<long>(begin), static_cast<long>(end), file_name.c_str())
                 .c_str());
}

// Visits every filtered code and every instance from |begin| to |end| of the store, calling
// |use(c, j, gesture)| for every gesture and reporting empty slots.
template <typename Use>
void walk_store(INT32 begin, INT32 end, Use use) {
  for (int c = FIRST_CODE; c <= LAST_CODE; ++c) {
    if (!harness_visits(c) || CharData[c] == nullptr) continue;
    const lpList instances = CharData[c];
    for (INT32 j = begin; j <= end && j < instances->num_items; ++j) {
      lpList gesture = list_at(instances, j);
      if (gesture == nullptr) {
        // Version 1.0 has no empty slots but those of a file cut short; it passes them over.
        if constexpr (!HARNESS.keep_empty_instances) std::printf("\nSkipped char=%c inst=%d", c, static_cast<int>(j));
        continue;
      }
      use(static_cast<INT16>(c), j, gesture);
    }
  }
}

// ---------------------------------------------------------------------------------------------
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
int read_control_lines(std::FILE* control, const char* form, std::vector<ControlLine>& lines) {
  for (;;) {
    ControlLine line;
    const int scanned = ScanControlLine(control, form, &line.begin, &line.end, &line.file_name);
    if (scanned != 3) return scanned;
    check_columns(form, line.begin, line.end, line.file_name);
    line.id = CheckDataFile(line.file_name.c_str());
    or_out_of_memory(sizeof(ControlLine) * 2 * (lines.capacity() + 1), [&] { lines.push_back(std::move(line)); });
  }
}

std::string echoed_text() { return std::string(scan_echo, scan_echo_len < ECHO_CAP ? scan_echo_len : ECHO_CAP); }

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Warns about the line at which the reading stopped when it looks like a Train or Guess line that
// went wrong; |stop_text| is what the scans consumed of it, the rest of the line is read here.
void warn_about_stopping_line(std::FILE* control, std::string stop_text, bool after_guess_lines) {
  int ch;
  while ((ch = std::getc(control)) != EOF && ch != '\n') {
    if (stop_text.size() < 2 * ECHO_CAP) stop_text.push_back(static_cast<char>(ch));
  }
  if (!starts_with(stop_text, "Train") && !starts_with(stop_text, "Guess")) return;
  const bool cut = stop_text.size() >= 2 * ECHO_CAP;
  bool complete_train_line = false;
  if (after_guess_lines && starts_with(stop_text, "Train")) {
    std::FILE* text = fmemopen(stop_text.data(), stop_text.size(), "r");
    if (text != nullptr) {
      INT32 begin;
      INT32 end;
      std::string name;
      complete_train_line = ScanControlLine(text, TRAIN_FORM, &begin, &end, &name) == 3;
      std::fclose(text);
    }
  }
  if (cut) stop_text += "...";
  if (complete_train_line) {
    std::fprintf(stderr,
                 "\n***Warning: control line \"%s\" follows a Guess line and is not read: every Train line "
                 "comes before the first Guess line!",
                 stop_text.c_str());
  } else {
    std::fprintf(stderr,
                 "\n***Warning: control line \"%s\" matches neither \"Train on columns N - N in FILE\" nor "
                 "\"Guess columns N - N in FILE\"; no line from there on is read!",
                 stop_text.c_str());
  }
}

// Warns where a test line takes samples that a training line of the same file trained on: such a
// score measures recall, not recognition. One warning per test line, naming the first training line
// it overlaps and how many more it does: a control file of many lines on one file would otherwise
// warn of every pair (a few hundred KB of lines gave gigabytes of warnings).
void warn_about_overlaps(const std::vector<ControlLine>& train, const std::vector<ControlLine>& test) {
  for (const ControlLine& t : test) {
    const ControlLine* first_overlap = nullptr;
    long more = 0;
    for (const ControlLine& r : train) {
      if (t.id.dev != r.id.dev || t.id.ino != r.id.ino) continue;
      if ((t.begin > r.begin ? t.begin : r.begin) > (t.end < r.end ? t.end : r.end)) continue;
      if (first_overlap == nullptr) {
        first_overlap = &r;
      } else {
        ++more;
      }
    }
    if (first_overlap == nullptr) continue;
    const ControlLine& r = *first_overlap;
    const INT32 first = t.begin > r.begin ? t.begin : r.begin;
    const INT32 last = t.end < r.end ? t.end : r.end;
    char others[64] = "";
    if (more > 0)
      std::snprintf(others, sizeof others, " (and %ld more Train %s it)", more,
                    more == 1 ? "line overlaps" : "lines overlap");
    std::fprintf(stderr,
                 "\n***Warning: Guess columns %ld - %ld in %s overlaps Train on columns %ld - %ld in %s: "
                 "columns %ld - %ld are tested on what was trained%s!",
                 static_cast<long>(t.begin), static_cast<long>(t.end), t.file_name.c_str(), static_cast<long>(r.begin),
                 static_cast<long>(r.end), r.file_name.c_str(), static_cast<long>(first), static_cast<long>(last),
                 others);
  }
}

}  // namespace

void FatalError(const char* msg) {
  std::fprintf(stderr, "\n****Fatal Error: %s", msg);
  plat_Exit(EXIT_FATAL);
}

void FreeMemStructures() {
  for (lpList& entry : CharData) {
    if (entry == nullptr) continue;
    free_instance_list(entry);
    entry = nullptr;
  }
}

void ReadDataIntoMemory(const char* file_name) {
  std::printf("\nReading datafile into memory...");
  const FileHandle data_file(open_data_file(file_name));
  FreeMemStructures();
  start_reading(data_file.get(), file_name);

  const ParseEnd how = ParseDataFormat();
  if (std::ferror(data_file.get())) data_read_failed();
  if (how != ParseEnd::COMPLETE) {
    const long end_byte = static_cast<long>(num_bytes) + (reader.odd_byte_at_end ? 1 : 0);
    std::fprintf(stderr, "\n***Warning: data file %s ends inside %s at byte %ld!", file_name,
                 how == ParseEnd::INSIDE_HEADER ? "its header" : "a record", end_byte);
  }
  reader.file = nullptr;
}

void NormalizeChar(INT16, INT32, lpList gesture) {
  INT16 x_min = 32767;
  INT16 y_min = 32767;
  for (INT32 s = 0; s < gesture->num_items; ++s) {
    const lpList stroke = list_at(gesture, s);
    for (INT32 k = 0; k < stroke->num_items; ++k) {
      const VHPoint& pt = point_at(stroke, k);
      if (pt.h < x_min) x_min = pt.h;
      if (pt.v < y_min) y_min = pt.v;
    }
  }
  for (INT32 s = 0; s < gesture->num_items; ++s) {
    lpList stroke = list_at(gesture, s);
    for (INT32 k = 0; k < stroke->num_items; ++k) {
      VHPoint& pt = point_at(stroke, k);
      pt.h = add16(sub16(pt.h, x_min), 100);
      pt.v = add16(sub16(pt.v, y_min), 100);
    }
  }
}

double AnswerCredit(INT16 char_code, INT16 g1, INT16 g2, INT16 g3, INT16 w1, INT16 w2, INT16 w3) {
  return harness_rules::answer_credit(char_code, g1, g2, g3, w1, w2, w3);
}

void LoadAndTrain(const char* file_name, INT32 begin, INT32 end) {
  ReadDataIntoMemory(file_name);
  std::printf("\nTraining...");
  walk_store(begin, end, [](INT16 c, INT32 j, lpList gesture) {
    NormalizeChar(c, j, gesture);
    rec_Train(gesture, c);
  });
}

void LoadAndTest(const char* file_name, INT32 begin, INT32 end) {
  ReadDataIntoMemory(file_name);
  std::printf("\nTesting...");
  const double start_time = plat_Seconds();
  walk_store(begin, end, [](INT16 c, INT32 j, lpList gesture) {
    Total += 1.0;
    INT16 g1 = -1, g2 = -1, g3 = -1;
    INT16 w1 = 0, w2 = 0, w3 = 0;
    NormalizeChar(c, j, gesture);
    rec_Guess(gesture, &g1, &g2, &g3, &w1, &w2, &w3);
    const double credit = AnswerCredit(c, g1, g2, g3, w1, w2, w3);
    Right += credit;
    if (answers_file != nullptr) {
      write_answer(c, j + 1, g1, w1, g2, w2, g3, w3, credit);
    }
  });
  ElapsedTime += plat_Seconds() - start_time;
}

int ScanControlLine(std::FILE* control, const char* form, INT32* begin, INT32* end, std::string* file_name) {
  scan_echo_len = 0;
  int assigned = 0;
  bool any_input = false;
  for (const char* p = form; *p != '\0'; ++p) {
    if (std::isspace(static_cast<unsigned char>(*p))) {
      skip_space(control);
      continue;
    }
    if (*p == '%') {
      ++p;
      bool ok;
      if (*p == 'd') {
        ok = scan_number(control, assigned == 0 ? *begin : *end);
      } else {
        ok = scan_token(control, *file_name);
      }
      if (!ok) break;
      ++assigned;
      any_input = true;
      continue;
    }
    const int ch = scan_char(control);
    if (ch == EOF) break;
    any_input = true;
    if (ch != *p) {
      unscan_char(ch, control);
      break;
    }
  }
  if (assigned == 0 && !any_input && std::feof(control)) return -1;
  return assigned;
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

int harness_main(const char* banner, int argc, char** argv) {
  const char* answers = nullptr;
  const char* slash = argc > 0 ? std::strrchr(argv[0], '/') : nullptr;
  const char* program = slash != nullptr ? slash + 1 : argc > 0 ? argv[0] : "";
  for (int k = 1; k < argc; ++k) {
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
  const int train_stop = read_control_lines(control, TRAIN_FORM, train);
  const std::string train_stop_text = train_stop != -1 ? echoed_text() : std::string();
  const int test_stop = read_control_lines(control, TEST_FORM, test);
  // A directory, or a file that cannot be read, is no more a control file than a missing one.
  if (std::ferror(control)) FatalError("***Could not open control file CONTROL.TXT!\n");
  std::string stop_text = test.empty() ? train_stop_text : std::string();
  if (test_stop != -1) stop_text += echoed_text();
  if (test_stop != -1 || !stop_text.empty()) warn_about_stopping_line(control, stop_text, !test.empty());
  control_file.reset();
  warn_about_overlaps(train, test);

  rec_InitRecognizer();
  for (const ControlLine& line : train) LoadAndTrain(line.file_name.c_str(), line.begin - 1, line.end - 1);
  rec_EndTraining();

  ElapsedTime = 0.0;
  Right = 0.0;
  Total = 0.0;
  for (const ControlLine& line : test) LoadAndTest(line.file_name.c_str(), line.begin - 1, line.end - 1);
  CloseAnswers();

  const double rate = ElapsedTime != 0.0 ? Total / ElapsedTime : Total;
  const double percent = Total != 0.0 ? 100.0 * Right / Total : 0.0;
  std::printf("\nScore: %.0lf/%.0lf = %.1lf%% in %.0lf seconds (%.0lf chars/sec)\n", Right, Total, percent, ElapsedTime,
              rate);
  // A score line that never reached its reader is a failed run, not a normal one.
  const bool flushed = std::fflush(stdout) == 0;
  if (!flushed || std::ferror(stdout)) {
    FatalError(format_message("***Error writing standard output: %s!\n", std::strerror(flushed ? EIO : errno)).c_str());
  }
  return EXIT_NORMAL_RUN;
}
