// zinnia_compare TRAIN TEST [FIRST LAST] [--codes A-B,...]: trains Zinnia, an SVM recognizer in
// common use for isolated characters, on the instances of the gesture data file TRAIN (columns
// FIRST to LAST of every record, all by default; with --codes only the records whose character
// code lies in one of the ranges), guesses those of TEST, and prints one line with its accuracy and
// guessing speed, so that its figures stand beside the score lines of our programs run on the
// same files:
//   zinnia train=FILE test=FILE train_samples=N train_seconds=S samples=N correct=N accuracy=P%
//   us_per_guess=U guesses_per_sec=G
// Built only where libzinnia is installed; nothing else depends on it.
//
// Each instance goes to Zinnia as to_zinnia_character (adapters/zinnia/zinnia_ink.h) makes it, the
// conversion the Zinnia adapter of exttest shares, its class named by the decimal character code.
// The timed part of guessing builds each Zinnia character from the points and classifies it,
// as our programs' chars/sec count the hand-over of each sample and the guess.
//
// Exit status: 0 on success, 1 for wrong arguments, an unreadable or damaged file, or a failure
// Zinnia reports.
#include <unistd.h>
#include <zinnia.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "datafile.h"
#include "zinnia_ink.h"

namespace {

struct Sample {
  int code;
  const gesture::Instance* ink;
};

bool load(const char* path, gesture::Contents& contents) {
  std::vector<std::uint8_t> bytes;
  const std::string err = gesture::read_file(path, bytes);
  if (!err.empty()) {
    std::fprintf(stderr, "zinnia_compare: %s\n", err.c_str());
    return false;
  }
  contents = gesture::parse(bytes);
  if (contents.damage) {
    std::fprintf(stderr, "zinnia_compare: %s: damaged at byte %zu: %s\n", path, contents.damage->byte,
                 contents.damage->what.c_str());
    return false;
  }
  return true;
}

struct CodeRange {
  long low, high;
};

// The instances of columns first..last (from 1) that have points, of every record whose code
// lies in |codes| (every record when it is empty).
std::vector<Sample> samples_of(const gesture::Contents& contents, long first, long last,
                               const std::vector<CodeRange>& codes) {
  std::vector<Sample> out;
  for (const gesture::Record& r : contents.records) {
    const bool wanted = codes.empty() || std::any_of(codes.begin(), codes.end(), [&r](const CodeRange& c) {
                          return r.code >= c.low && r.code <= c.high;
                        });
    if (!wanted) continue;
    for (long n = first; n <= last && n <= static_cast<long>(r.instances.size()); ++n) {
      const gesture::Instance& ink = r.instances[static_cast<std::size_t>(n - 1)];
      const bool has_points = std::any_of(ink.begin(), ink.end(), [](const gesture::Stroke& s) { return !s.empty(); });
      if (has_points) out.push_back({r.code, &ink});
    }
  }
  return out;
}

bool parse_column(const char* text, long& out) {
  char* end = nullptr;
  out = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && out >= 1 && out <= 32767;
}

// "A-B,C-D,...", each range of codes within 0..32767 and A <= B.
bool parse_codes(const std::string& text, std::vector<CodeRange>& out) {
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t comma = std::min(text.find(',', at), text.size());
    const std::string part = text.substr(at, comma - at);
    char* end = nullptr;
    const long low = std::strtol(part.c_str(), &end, 10);
    if (end == part.c_str() || *end != '-') return false;
    const char* high_text = end + 1;
    const long high = std::strtol(high_text, &end, 10);
    if (end == high_text || *end != '\0' || low < 0 || high > 32767 || low > high) return false;
    out.push_back({low, high});
    at = comma + 1;
  }
  return !out.empty();
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  long first = 1, last = 32767;
  std::vector<CodeRange> codes;
  if (argc >= 2 && std::string(argv[argc - 2]) == "--codes") {
    if (!parse_codes(argv[argc - 1], codes)) argc = 0;  // the usage below
    argc -= 2;
  }
  if ((argc != 3 && argc != 5) || (argc == 5 && (!parse_column(argv[3], first) || !parse_column(argv[4], last)))) {
    std::fprintf(stderr,
                 "usage: zinnia_compare TRAIN.dat TEST.dat [FIRST LAST] [--codes A-B,...]  (columns 1 to 32767)\n");
    return 1;
  }
  gesture::Contents train_file, test_file;
  if (!load(argv[1], train_file) || !load(argv[2], test_file)) return 1;
  const std::vector<Sample> train = samples_of(train_file, first, last, codes);
  const std::vector<Sample> test = samples_of(test_file, first, last, codes);
  if (train.empty() || test.empty()) {
    std::fprintf(stderr, "zinnia_compare: no samples with points in columns %ld - %ld (of the codes asked for)\n",
                 first, last);
    return 1;
  }

  // Zinnia's trainer writes its model to a file: a scratch directory of our own, removed after.
  char dir[] = "/tmp/zinnia_compare.XXXXXX";
  if (mkdtemp(dir) == nullptr) {
    std::perror("zinnia_compare: mkdtemp");
    return 1;
  }
  const std::string model = std::string(dir) + "/model";
  auto cleanup = [&]() {
    std::remove(model.c_str());
    std::remove((model + ".txt").c_str());
    rmdir(dir);
  };

  std::unique_ptr<zinnia::Character> c(zinnia::Character::create());
  std::unique_ptr<zinnia::Trainer> trainer(zinnia::Trainer::create());
  const auto train_start = std::chrono::steady_clock::now();
  for (const Sample& s : train) {
    to_zinnia_character(*s.ink, *c);
    c->set_value(std::to_string(s.code).c_str());
    if (!trainer->add(*c)) {
      std::fprintf(stderr, "zinnia_compare: Zinnia refuses a training sample: %s\n", trainer->what());
      cleanup();
      return 1;
    }
  }
  if (!trainer->train(model.c_str())) {
    std::fprintf(stderr, "zinnia_compare: Zinnia training failed: %s\n", trainer->what());
    cleanup();
    return 1;
  }
  const double train_seconds = seconds_since(train_start);
  std::unique_ptr<zinnia::Recognizer> recognizer(zinnia::Recognizer::create());
  if (!recognizer->open(model.c_str())) {
    std::fprintf(stderr, "zinnia_compare: Zinnia cannot open its model: %s\n", recognizer->what());
    cleanup();
    return 1;
  }
  cleanup();  // the model is in memory now

  std::vector<int> guesses(test.size(), -1);
  const auto guess_start = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < test.size(); ++i) {
    to_zinnia_character(*test[i].ink, *c);
    std::unique_ptr<zinnia::Result> result(recognizer->classify(*c, 1));
    if (result && result->size() > 0) guesses[i] = std::atoi(result->value(0));
  }
  const double guess_seconds = seconds_since(guess_start);

  std::size_t correct = 0;
  for (std::size_t i = 0; i < test.size(); ++i) {
    if (guesses[i] == test[i].code) ++correct;
  }
  const double n = static_cast<double>(test.size());
  std::printf(
      "zinnia train=%s test=%s train_samples=%zu train_seconds=%.1f samples=%zu correct=%zu accuracy=%.2f%% "
      "us_per_guess=%.1f guesses_per_sec=%.0f\n",
      argv[1], argv[2], train.size(), train_seconds, test.size(), correct, 100.0 * static_cast<double>(correct) / n,
      1e6 * guess_seconds / n, n / guess_seconds);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
