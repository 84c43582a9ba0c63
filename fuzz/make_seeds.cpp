// Writes the seeds that the project's own code makes: `fuzz_make_seeds DIR` fills DIR/loader with
// small data files from synth (whole, cut short, with empty instances and odd codes) and
// DIR/recognizer with the same characters as fuzz input of the recognizer targets
// (gesture_bytes.h: trainings on one writer, guesses on the other).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "datafile.h"
#include "h_main.h"
#include "synth.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void put_word(Bytes& out, int value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8 & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

bool save(const std::filesystem::path& path, const Bytes& bytes) {
  if (const std::string e = gesture::write_file(path.string(), bytes); !e.empty()) {
    std::fprintf(stderr, "fuzz_make_seeds: %s\n", e.c_str());
    return false;
  }
  return true;
}

// The position of |code| in the character filter of version 1.1, as the recognizer targets read
// a code byte.
int filter_index(int code) {
  int k = 0;
  for (int c = 0; c < code; ++c) {
    if (harness_visits(c)) ++k;
  }
  return harness_visits(code) ? k : 0;
}

// One op of the recognizer targets: the gesture's strokes with their steps as the pattern (the
// first 255 steps of a longer stroke).
void put_op(Bytes& out, bool guess, int code, const gesture::Instance& instance) {
  out.push_back(guess ? 1 : 0);
  out.push_back(static_cast<std::uint8_t>(filter_index(code)));
  put_word(out, static_cast<int>(instance.size()));
  for (const gesture::Stroke& raw : instance) {
    const gesture::Stroke stroke = gesture::split_long_steps(raw);
    put_word(out, static_cast<int>(stroke.size()));
    out.push_back(0);
    put_word(out, stroke.empty() ? 0 : stroke[0].x);
    put_word(out, stroke.empty() ? 0 : stroke[0].y);
    const std::size_t steps = stroke.size() > 1 ? std::min<std::size_t>(stroke.size() - 1, 255) : 0;
    out.push_back(static_cast<std::uint8_t>(steps));
    for (std::size_t k = 1; k <= steps; ++k) {
      out.push_back(static_cast<std::uint8_t>(stroke[k].x - stroke[k - 1].x));
      out.push_back(static_cast<std::uint8_t>(stroke[k].y - stroke[k - 1].y));
    }
    if (steps == 0) out.insert(out.end(), {0, 0});
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_make_seeds DIR\n");
    return 2;
  }
  namespace fs = std::filesystem;
  const fs::path dir = argv[1];
  fs::create_directories(dir / "loader");
  fs::create_directories(dir / "recognizer");

  const std::vector<gesture::Record> records = gesture::synthesize(2, 7);
  bool ok = true;
  // Data files of four codes each, then the first of them cut inside its last record, and one with
  // empty instances and codes outside every filter.
  for (std::size_t first = 0; first + 4 <= records.size(); first += 4) {
    const auto from = records.begin() + static_cast<std::ptrdiff_t>(first);
    const std::vector<gesture::Record> some(from, from + 4);
    Bytes bytes = gesture::encode(gesture::Header{}, some);
    ok = save(dir / "loader" / ("synth" + std::to_string(first / 4)), bytes) && ok;
    if (first == 0) {
      bytes.resize(bytes.size() - 3);
      ok = save(dir / "loader" / "cut", bytes) && ok;
    }
  }
  std::vector<gesture::Record> odd = {
      {0, {{}, records[0].instances[0]}}, {300, {records[1].instances[0]}}, {'A', {{}, {}, records[2].instances[1]}}};
  ok = save(dir / "loader" / "odd", gesture::encode(gesture::Header{0x2121, 12, 2, 1}, odd)) && ok;

  // Recognizer input: four codes trained on writer 1 and guessed on writer 2.
  for (std::size_t first = 0; first + 4 <= records.size(); first += 4) {
    Bytes bytes;
    for (std::size_t r = first; r < first + 4; ++r) put_op(bytes, false, records[r].code, records[r].instances[0]);
    for (std::size_t r = first; r < first + 4; ++r) put_op(bytes, true, records[r].code, records[r].instances[1]);
    ok = save(dir / "recognizer" / ("synth" + std::to_string(first / 4)), bytes) && ok;
  }
  return ok ? 0 : 1;
}
