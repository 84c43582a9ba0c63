/*
 * Checks that a data file is still the one a plan recorded, and that an answers log fits the test
 * this file gives. read_regular_file loads the bytes, and check_unchanged compares their size and
 * SHA-256 with a Fingerprint made earlier by fingerprint_of. read_test_store walks the bytes into
 * a TestStore, from which visit_order derives the expected sequence of samples for samples_tested
 * and check_answers. Most failures come back as text, with an empty string for success.
 */
#include "evalcheck.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>

#include "datafile.h"
#include "h_rules.h"
#include "textscan.h"

namespace gesture {

namespace {

// Reads errno, so it must be called before anything else can change it.
std::string os_error_of(const std::string& path) { return path + ": " + std::strerror(errno); }

// The codes the 1.1 harness visits (its character filter); the 1.0 harness visits 0 to 255.
constexpr bool filtered_code(int c) { return harness_rules::v11_visits(c); }

struct Sample {
  int code, column;
};

// The (code, column) pairs a test of columns `begin` to `end` gives, in the harness's order.
std::vector<Sample> visit_order(const TestStore& store, int begin, int end, bool v10) {
  std::vector<Sample> order;
  for (const auto& [code, columns] : store.slots) {
    if (code < 0 || code > 255 || (!v10 && !filtered_code(code))) continue;
    const int last = std::min(end, static_cast<int>(columns.size()));
    // Columns count from 1 and the vector from 0, so `begin` must be at least 1. The 1.0 order
    // takes every column in the range, the 1.1 order only those marked as having strokes.
    for (int j = begin; j <= last; ++j)
      if (v10 || columns[static_cast<std::size_t>(j - 1)]) order.push_back({code, j});
  }
  return order;
}

// Marks which columns of each slot have strokes. `current_` points at the slot of the latest
// record, so instances belong to the record before them.
class StoreReader : public Visitor {
 public:
  explicit StoreReader(TestStore& store) : store_(store) {}
  void record(std::size_t, int code, int num_protos) override {
    current_ = &store_.slots[store_slot(code)];
    // assign drops earlier marks, so a later record that lands on the same slot replaces the one
    // before it. A negative count gives no columns.
    current_->assign(static_cast<std::size_t>(std::max(num_protos, 0)), false);
  }
  void instance(int column, int num_strokes) override {
    // Counts every instance, also one without strokes or with a column outside the record's range,
    // which the next test keeps from being stored.
    ++samples;
    if (current_ != nullptr && column >= 1 && static_cast<std::size_t>(column) <= current_->size())
      (*current_)[static_cast<std::size_t>(column - 1)] = num_strokes > 0;
  }
  long long samples = 0;

 private:
  TestStore& store_;
  std::vector<bool>* current_ = nullptr;
};

}  // namespace

std::string read_regular_file(const std::string& path, std::string& bytes) {
  bytes.clear();
  // O_NONBLOCK: opening a FIFO that no one writes returns at once instead of waiting for a writer.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return os_error_of(path);
  struct stat st;
  std::string error;
  // Asks the open descriptor and not the path, so the type and size are those of the file that is
  // read.
  if (fstat(fd, &st) != 0) {
    error = os_error_of(path);
  } else if (!S_ISREG(st.st_mode)) {
    error = path + ": not a regular file";
  } else if (static_cast<unsigned long long>(st.st_size) > kMaxFileBytes) {
    error = path + ": larger than " + std::to_string(kMaxFileBytes) + " bytes";
  } else {
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    char block[1 << 16];
    for (;;) {
      const ssize_t n = ::read(fd, block, sizeof block);
      // A signal that interrupts the read is no failure; the read is simply tried again.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = os_error_of(path);
        break;
      }
      if (n == 0) break;
      // Checked again because the file can grow after fstat; the size found there only serves to
      // reserve memory.
      if (bytes.size() + static_cast<std::size_t>(n) > kMaxFileBytes) {
        error = path + ": larger than " + std::to_string(kMaxFileBytes) + " bytes";
        break;
      }
      bytes.append(block, static_cast<std::size_t>(n));
    }
  }
  close(fd);
  // Swapping with an empty string also gives back the memory, which clear() need not do.
  if (!error.empty()) std::string().swap(bytes);
  return error;
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr) != 1) return "";
  static constexpr char hex[] = "0123456789abcdef";
  std::string s;
  // High half first, so the byte 0x3f becomes "3f"; the 32 bytes of SHA-256 give 64 characters.
  for (unsigned int k = 0; k < len; ++k) s += hex[md[k] >> 4], s += hex[md[k] & 15];
  return s;
}

std::string fingerprint_of(const std::string& path, std::string_view bytes, Fingerprint& f) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return os_error_of(path);
  // The size and hash describe `bytes`, while the time, device and inode come from the path at the
  // time of this call.
  f.size = static_cast<long long>(bytes.size());
  char t[48];
  // Nanoseconds are padded to nine digits, so 5 s and 42 ns read 5.000000042 and not 5.42.
  std::snprintf(t, sizeof t, "%lld.%09ld", static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec);
  f.mtime = t;
  f.sha256 = sha256_hex(bytes);
  f.device = st.st_dev, f.inode = st.st_ino;
  return "";
}

std::string fingerprint_line(const std::string& path, const Fingerprint& f) {
  return "data\t" + std::to_string(f.size) + "\t" + f.mtime + "\t" + f.sha256 + "\t" + path;
}

// Takes the line without its leading "data" field, as the first field is read as the size. What
// follows the third tab is the path, which may itself contain tabs.
bool parse_fingerprint_line(std::string_view line, std::string& path, Fingerprint& f) {
  std::string_view field[3];
  for (auto& x : field) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return false;
    x = line.substr(0, tab), line.remove_prefix(tab + 1);
  }
  long long size = -1;
  if (!parse_integer(field[0], size) || size < 0 || field[2].size() != 64 || line.empty() || line[0] != '/')
    return false;
  for (const char c : field[2])
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  // Assigned only after every test has passed, so a rejected line changes neither output.
  f.size = size, f.mtime = field[1], f.sha256 = field[2], path = line;
  return true;
}

std::string check_unchanged(const std::string& path, const Fingerprint& planned, std::string* out) {
  std::string own;
  // With `out` the caller gets the very bytes that were checked and need not read the file a
  // second time.
  std::string& bytes = out != nullptr ? *out : own;
  if (std::string e = read_regular_file(path, bytes); !e.empty()) return e;
  if (static_cast<long long>(bytes.size()) != planned.size)
    return path + ": changed since the plan (" + std::to_string(planned.size) + " bytes then, " +
           std::to_string(bytes.size()) + " now)";
  if (sha256_hex(bytes) != planned.sha256) return path + ": changed since the plan (its SHA-256 differs)";
  return "";
}

std::string read_test_store(std::string_view bytes, TestStore& store, long long& samples) {
  StoreReader reader(store);
  const auto damage = walk(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), reader);
  // Set before the damage is reported, so the caller has the count up to that point.
  samples = reader.samples;
  if (damage) return damage->what + " at byte " + std::to_string(damage->byte);
  return "";
}

long long samples_tested(const TestStore& store, int begin, int end) {
  return static_cast<long long>(visit_order(store, begin, end, false).size());
}

std::string check_answers(const std::vector<AnswerLine>& lines, const std::string& path, const TestStore& store,
                          int begin, int end) {
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const AnswerLine& a = lines[k];
    auto fail = [&](const std::string& what) { return "line " + std::to_string(k + 1) + ": " + what; };
    if (a.file != path) return fail("names '" + a.file + "', not the test file of the plan");
  }
  // The log of one of the builds: the one it follows the furthest names the first difference.
  std::string best;
  std::size_t best_at = 0;
  for (const bool v10 : {false, true}) {
    const std::vector<Sample> order = visit_order(store, begin, end, v10);
    std::size_t k = 0;
    while (k < lines.size() && k < order.size() && lines[k].code == order[k].code && lines[k].column == order[k].column)
      ++k;
    if (k == lines.size() && k == order.size()) return "";
    if (!best.empty() && k <= best_at) continue;
    best_at = k;
    const std::string tested = std::to_string(order.size()) + " samples the test gives";
    if (k == lines.size())
      best = "ends after " + std::to_string(k) + " of the " + tested + " (cut short)";
    else if (k == order.size())
      best = "line " + std::to_string(k + 1) + ": beyond the " + tested + " (a doubled or foreign line)";
    else
      best = "line " + std::to_string(k + 1) + ": code " + std::to_string(lines[k].code) + " column " +
             std::to_string(lines[k].column) + " where the test gives code " + std::to_string(order[k].code) +
             " column " + std::to_string(order[k].column) + " (a doubled, foreign or missing line)";
  }
  return best;
}

std::string check_score_line(const std::string& score_line, const std::vector<AnswerLine>& lines) {
  double right = 0;
  for (const AnswerLine& a : lines) right += answer_credit(a);
  const std::string from_log = score_text(right, static_cast<double>(lines.size()));
  // Without " in " find returns npos and substr keeps the whole line. Both sides are compared as
  // text, so the log's score must print exactly as given.
  const std::string given = score_line.substr(0, score_line.find(" in "));
  if (given == from_log) return "";
  return "the score line \"" + given + "\" does not agree with answers.tsv (" + from_log + ")";
}

}  // namespace gesture
