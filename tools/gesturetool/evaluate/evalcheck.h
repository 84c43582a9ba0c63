#pragma once
// What `gesturetool evaluate` checks before it believes a job: that the data files are those it
// planned with (size and SHA-256), and that each answers log is the one the harness writes for
// the job's test: every sample of its shard once, in the harness's order, weights in range, and
// the program's own score line agreeing with it. It reads only regular files, and never blocks on
// a pipe or device named where a file was expected.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "evalstats.h"

namespace gesture {

// Reads the regular file `path` whole (at most kMaxFileBytes); anything else (a FIFO, a device, a
// directory) is refused without being read: "PATH: not a regular file". Returns "" or the error.
std::string read_regular_file(const std::string& path, std::string& bytes);

// A data file as the plan found it.
struct Fingerprint {
  long long size = 0;
  std::string mtime;                         // seconds.nanoseconds since the epoch, for the reader of evaluate.txt
  std::string sha256;                        // 64 lower-case hex digits
  unsigned long long device = 0, inode = 0;  // not recorded: to tell two names of one file apart
};

std::string sha256_hex(std::string_view bytes);

// Stats and hashes `bytes`, read from `path` just before; returns "" or the error of the stat.
std::string fingerprint_of(const std::string& path, std::string_view bytes, Fingerprint& f);

// The plan's line for a data file, "data\tSIZE\tMTIME\tSHA256\tPATH", and its reading (`line`
// without the leading "data\t"); false when the fields are not those.
std::string fingerprint_line(const std::string& path, const Fingerprint& f);
bool parse_fingerprint_line(std::string_view line, std::string& path, Fingerprint& f);

// "" when the file at `path` still has the planned size and SHA-256 (a new time alone, the same
// bytes, is the same data), else "PATH: changed since the plan (...)" or why it cannot be read.
// `bytes`, when given, receives the file's bytes.
std::string check_unchanged(const std::string& path, const Fingerprint& planned, std::string* bytes = nullptr);

// The test samples a data file offers the harness: for each store slot (store_slot of the code;
// a later record of a slot replaces an earlier one), whether each column holds strokes.
struct TestStore {
  std::map<int, std::vector<bool>> slots;
};

// Fills `store` from the bytes of a data file, in memory of a few bits per sample; returns ""
// or the damage where the file stops being readable. `samples` counts every instance.
std::string read_test_store(std::string_view bytes, TestStore& store, long long& samples);

// How many samples the harness tests of columns `begin` to `end`, under the 1.1 rules (filtered
// codes, an instance without strokes skipped); 0 means the file offers this test nothing.
long long samples_tested(const TestStore& store, int begin, int end);

// "" when `lines` is the log of a test of columns `begin` to `end` of the data file `path` holding
// `store`, under the rules of one of the harness's builds (1.1: filtered codes, empty instances
// skipped; 1.0: codes 0 to 255, empty instances kept). Else "line N: what is wrong". (Each line's
// own verdict, its credit among it, is parse_answers'.)
std::string check_answers(const std::vector<AnswerLine>& lines, const std::string& path, const TestStore& store,
                          int begin, int end);

// "" when the program's score line ("Score: R/T = P% in ...") gives the score of `lines`, summed
// in their order as the harness sums it; else what it gives and what the log gives.
std::string check_score_line(const std::string& score_line, const std::vector<AnswerLine>& lines);

}  // namespace gesture
