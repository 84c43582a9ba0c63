// The recognizer interface of the network: training samples become feature records in the
// scratch file; the end of training builds (or reloads) and trains the network; each guess is one
// forward pass, the three strongest outputs of filled class slots being the answers.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "exit_status.h"
#include "feature_extraction.h"
#include "net_io.h"
#include "network.h"
#include "platform.h"
#include "recognizer.h"
#include "training.h"

namespace {

constexpr double WEIGHT_SCALE = 1000.0;  // outputs 0.00001..0.99999 give guess weights 0..999
constexpr int NUM_GUESSES = 3;
const char* const GUESS_LOG = "guess.prn";
const char* const FEATURE_STATS = "feature.sta";
// Two runs in one directory would rewrite each other's weight files through the one temp_1.dat.
const char* const LOCK_FILE = "nettest.lock";

FeatureRecord record;
BYTE record_bytes[FEATURE_RECORD_BYTES];
INT16 guess_count = 0;
// Kept until exit: no call follows the last guess, so the log is closed (and flushed) by the
// program's end.
std::FILE* guess_log = nullptr;
int scratch_fd = -1;
bool told_table_full = false;

void assign_class(INT16 char_code) {
  for (INT16& slot : class_codes) {
    if (slot == char_code) return;
    if (slot == 0) {
      slot = char_code;
      return;
    }
  }
  // The output layer has 65 units: later codes are still trained, with every target low.
  if (!told_table_full) {
    std::printf("\nClass table full: char %c and later new codes have no output unit\n", char_code);
    told_table_full = true;
  }
}

// A text work file made new through net_io.create (never written through a planted link), as a
// stream; nullptr when it cannot be created.
std::FILE* create_text_file(const char* name) {
  const int fd = net_io.create(name);
  if (fd < 0) return nullptr;
  std::FILE* f = fdopen(fd, "w");
  if (f == nullptr) net_io.close(fd);
  return f;
}

// Per feature, the summed magnitude of its weights into the first hidden layer. A file that cannot
// be written completely is reported and removed, as if it could not be opened.
void write_feature_statistics() {
  std::FILE* f = create_text_file(FEATURE_STATS);
  if (f == nullptr) {
    std::fprintf(stderr, "Can not open FEATURE.STA\n");
    return;
  }
  double sums[NET_IN] = {};
  Layer& l1 = net_layers[0];
  const int fd = net_io.open_read(l1.file);
  if (fd < 0) std::printf("Can not open %s for FEATURE.STA\n", l1.file);
  for (int r = 0; fd >= 0 && r < l1.units; ++r) {
    if (!read_fully(fd, l1.record, weight_record_size(l1))) {
      std::printf("Can not read %s for FEATURE.STA\n", l1.file);
      break;
    }
    for (int i = 0; i < l1.inputs; ++i) sums[i] += std::fabs(static_cast<double>(l1.record[i]));
  }
  if (fd >= 0) net_io.close(fd);
  for (int i = 0; i < NET_IN; ++i) std::fprintf(f, " %4d  %13.6E\n", i, sums[i]);
  const bool written = std::ferror(f) == 0;
  if (std::fclose(f) != 0 || !written) {
    std::fprintf(stderr, "Can not write FEATURE.STA\n");
    net_io.remove(FEATURE_STATS);
  }
}

// The guess log goes out line by line, so that a line that cannot be written is noticed at once
// rather than lost unseen when the program ends.
void log_guess(const INT16* codes, const INT16* weights) {
  int n = std::fprintf(guess_log, "%5d", guess_count);
  for (int j = 0; j < NUM_GUESSES && n >= 0; ++j)
    n = std::fprintf(guess_log, " %c %4u", codes[j], static_cast<unsigned>(weights[j]));
  if (n >= 0) n = std::fprintf(guess_log, " \n");
  if (n < 0 || std::ferror(guess_log) != 0) {
    std::fflush(stdout);
    std::fprintf(stderr, "Error writing guess.prn\n");
    plat_Exit(EXIT_FATAL);
  }
}

// Holds the work directory for this run before any work file is touched; a directory another run
// holds, or one where the lock cannot be had, ends the run with nothing changed.
void lock_work_directory() {
  const int locked = lock_file(LOCK_FILE);
  if (locked == 1) return;
  std::fflush(stdout);
  if (locked == 0) {
    std::fprintf(stderr, "Another nettest run holds this directory (%s); nothing was changed\n", LOCK_FILE);
  } else {
    std::fprintf(stderr, "Can not open %s: %s; nothing was changed\n", LOCK_FILE, std::strerror(errno));
  }
  plat_Exit(EXIT_FATAL);
}

}  // namespace

void rec_InitRecognizer() {
  lock_work_directory();
  // A program starts once; a test that starts over closes the files of the earlier start.
  if (guess_log != nullptr) std::fclose(guess_log);
  if (scratch_fd >= 0) net_io.close(scratch_fd);
  guess_log = create_text_file(GUESS_LOG);
  if (guess_log == nullptr) std::fprintf(stderr, "Can not open guess.prn.\n");
  if (guess_log != nullptr) std::setvbuf(guess_log, nullptr, _IOLBF, BUFSIZ);
  scratch_fd = net_io.create(SCRATCH_FILE);
  if (scratch_fd < 0) std::printf("Can not open SCRATCH.ZUL in rec_InitRecognizer\n");
  guess_count = 0;
  for (INT16& slot : class_codes) slot = 0;
  told_table_full = false;
}

void rec_Train(lpList gesture, INT16 char_code) {
  std::printf("Halvek ch= %c  ", char_code);
  extract_features(gesture, char_code, record);
  assign_class(char_code);
  encode_record(record, record_bytes);
  if (!write_fully(scratch_fd, record_bytes, FEATURE_RECORD_BYTES)) {
    std::printf("Error writing SCRATCH.ZUL\n");
    plat_Exit(EXIT_FATAL);
  }
}

void rec_EndTraining() {
  std::printf("EndTraining -- Start\n");
  if (scratch_fd >= 0 && net_io.close(scratch_fd) != 0) {
    std::printf("Error writing SCRATCH.ZUL\n");
    plat_Exit(EXIT_FATAL);
  }
  scratch_fd = -1;
  INIT_NET();
  std::printf("net training count: %lu\n", static_cast<unsigned long>(train_net()));
  std::printf("EndTraining -- End\n");
  write_feature_statistics();
}

void rec_Guess(lpList gesture, LPINT16 g1, LPINT16 g2, LPINT16 g3, LPINT16 w1, LPINT16 w2, LPINT16 w3) {
  check_break();
  guess_count = wrap16(guess_count + 1);
  std::printf("\nStarting Guess %i  ", guess_count);
  struct Candidate {
    INT16 code;
    double value;
  };
  Candidate best[NUM_GUESSES];
  for (Candidate& c : best) c = {0, -std::numeric_limits<double>::infinity()};
  extract_features(gesture, 0, record);
  use_net(record);
  const float* outputs = net_layers[2].out;
  for (int k = 0; k < NET_OUT; ++k) {
    if (class_codes[k] == 0) continue;
    Candidate candidate = {class_codes[k], outputs[k]};
    // Strictly greater moves a candidate up, so the lower slot stays ahead on equal outputs.
    for (Candidate& slot : best) {
      if (slot.value < candidate.value) {
        const Candidate kept = slot;
        slot = candidate;
        candidate = kept;
      }
    }
  }
  INT16 codes[NUM_GUESSES];
  INT16 weights[NUM_GUESSES];
  for (int j = 0; j < NUM_GUESSES; ++j) {
    codes[j] = best[j].code;
    weights[j] = std::isfinite(best[j].value) ? static_cast<INT16>(WEIGHT_SCALE * best[j].value) : 0;
  }
  *g1 = codes[0], *g2 = codes[1], *g3 = codes[2];
  *w1 = weights[0], *w2 = weights[1], *w3 = weights[2];
  std::printf("Guess 1: %c", codes[0]);
  std::printf(" %4u ", static_cast<unsigned>(weights[0]));
  std::printf("    2: %c ", codes[1]);
  std::printf(" %4u ", static_cast<unsigned>(weights[1]));
  std::printf("    3: %c ", codes[2]);
  std::printf(" %4u\n", static_cast<unsigned>(weights[2]));
  if (guess_log != nullptr) log_guess(codes, weights);
}
