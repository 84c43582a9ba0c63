// The control file: its lines scanned as the driver's forms read them, read whole and checked,
// and the warnings about where the reading stopped and about tests on what was trained.
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "h_driver.h"
#include "h_main.h"

// A blank in a form matches any run of white space, also none, so the closing newline eats blank
// lines up to the next control line. check_columns compares the pointer, so callers pass these
// very constants.
const char* const TRAIN_FORM = "Train on columns %d - %d in %s\n";
const char* const TEST_FORM = "Guess columns %d - %d in %s\n";

namespace {

using harness_driver::format_message;
using harness_driver::or_out_of_memory;

// The text a scan consumed, kept (up to its first ECHO_CAP characters) for the warning on a line
// that ends the reading of the control file.
constexpr std::size_t ECHO_CAP = 120;
// Shared by all scans and reset by ScanControlLine, so the text is taken through echoed_text
// before the next scan starts.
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

// Takes back one character just read, never EOF. Lowering the count is enough, since the next
// scan_char overwrites the stored byte.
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

// Reads an optional sign and digits after white space. Without a digit it returns false and leaves
// |out| unset; the sign stays consumed, while the character that stopped it goes back.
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
    // Growth stops past INT32_MAX, but the remaining digits are still consumed: 99999999999 stays
    // at 9999999999 here and is clamped to 2147483647 below.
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
  // Growing by hand makes the requested size known for the failure message and leaves push_back
  // nothing to allocate. Capacities below 16 go to 32, then double.
  if (name.size() == name.capacity()) {
    const std::size_t wanted = name.capacity() < 16 ? 32 : 2 * name.capacity();
    or_out_of_memory(wanted + 1, [&] { name.reserve(wanted); });
  }
  name.push_back(ch);
}

// Reads up to the next white space, which is put back for the form's closing newline to skip;
// false when the file ends first.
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

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

namespace harness_driver {

// A line of the other form fails at its first letter, which goes back to the stream: "Guess" read
// with TRAIN_FORM returns 0, and a later call with TEST_FORM can start at that "G".
int read_control_lines(std::FILE* control, const char* form, std::vector<ControlLine>& lines) {
  for (;;) {
    ControlLine line;
    const int scanned = ScanControlLine(control, form, &line.begin, &line.end, &line.file_name);
    if (scanned != 3) return scanned;
    // The columns are checked first, so a bad column number is reported before the data file is
    // opened.
    check_columns(form, line.begin, line.end, line.file_name);
    line.id = CheckDataFile(line.file_name.c_str());
    or_out_of_memory(sizeof(ControlLine) * 2 * (lines.capacity() + 1), [&] { lines.push_back(std::move(line)); });
  }
}

std::string echoed_text() { return std::string(scan_echo, scan_echo_len < ECHO_CAP ? scan_echo_len : ECHO_CAP); }

// |stop_text| is a copy because the trial scan below resets and overwrites the echo buffer it came
// from.
void warn_about_stopping_line(std::FILE* control, std::string stop_text, bool after_guess_lines) {
  int ch;
  while ((ch = std::getc(control)) != EOF && ch != '\n') {
    // Text beyond the limit is dropped, but the line is still read to its end.
    if (stop_text.size() < 2 * ECHO_CAP) stop_text.push_back(static_cast<char>(ch));
  }
  if (!starts_with(stop_text, "Train") && !starts_with(stop_text, "Guess")) return;
  const bool cut = stop_text.size() >= 2 * ECHO_CAP;
  bool complete_train_line = false;
  if (after_guess_lines && starts_with(stop_text, "Train")) {
    // The stream reads the string's own storage, so |stop_text| must stay unchanged until fclose;
    // the dots are appended later for that reason. If no stream can be had, the general warning is
    // given.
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

// Compares every test line with every training line, keeping the first overlap for the message and
// counting the others.
void warn_about_overlaps(const std::vector<ControlLine>& train, const std::vector<ControlLine>& test) {
  for (const ControlLine& t : test) {
    const ControlLine* first_overlap = nullptr;
    long more = 0;
    for (const ControlLine& r : train) {
      // Device and inode decide, not the name, so two paths to one file still match.
      if (t.id.dev != r.id.dev || t.id.ino != r.id.ino) continue;
      // The common range runs from the larger begin to the smaller end and is empty when these
      // cross. Guess 5 - 10 and Train 8 - 20 share 8 - 10; with Train 11 - 20, 11 > 10 and the
      // pair is passed over.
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

}  // namespace harness_driver

// Returns the number of fields assigned, as fscanf does, or -1 when the file ends before anything
// matched. "Train on columns 1 - x" sets |begin| to 1, stops at the "x" and returns 1; a complete
// line returns 3.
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
        // The count of fields so far picks the target: the first number is |begin|, the second
        // |end|.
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
      // The mismatched character goes back so that another form, or the warning about the stopping
      // line, still finds it.
      unscan_char(ch, control);
      break;
    }
  }
  if (assigned == 0 && !any_input && std::feof(control)) return -1;
  return assigned;
}
