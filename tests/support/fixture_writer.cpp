/*
 * Assembles gesture data files as a byte string that save writes out. The word and byte calls
 * append without checking the structure, so a test can place wrong counts or stray bytes where it
 * wants. instance and record_of go through checked_instance and the encoder instead, and abort the
 * test process when a fixture cannot be encoded. Appending calls return the writer so that they
 * chain, and the order of calls is the order in the file.
 */
#include "fixture_writer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "datafile.h"

FixtureWriter::FixtureWriter(int header_size) {
  word(0x2121).word(header_size).word(1).word(0);
  // The size leaves out the signature word: 6 covers the size word itself and the two after it. A
  // header_size of 10 adds 10 / 2 - 3 = 2 zero words.
  for (int k = header_size / 2 - 3; k > 0; --k) word(0);
}

FixtureWriter FixtureWriter::empty() { return FixtureWriter(Raw{}); }

FixtureWriter& FixtureWriter::word(int value) {
  // High byte first, and bits above the low 16 are dropped: 30000 (0x7530) is written as 0x75,
  // 0x30.
  bytes_.push_back(static_cast<char>((value >> 8) & 0xFF));
  bytes_.push_back(static_cast<char>(value & 0xFF));
  return *this;
}

FixtureWriter& FixtureWriter::byte(int value) {
  bytes_.push_back(static_cast<char>(value & 0xFF));
  return *this;
}

// The count is written as given and not compared with the instances that follow, which is what
// lets a test write a wrong one.
FixtureWriter& FixtureWriter::record(int char_code, int num_protos) { return word(char_code).word(num_protos); }

FixtureWriter& FixtureWriter::empty_instance() { return word(0); }

namespace {

// A fixture whose steps do not fit a signed byte is a mistake in the test, not a place to add
// points, as the encoder would.
void check_steps(const FixtureGesture& gesture) {
  for (const FixtureStroke& stroke : gesture) {
    // Starting at 1 compares neighbours within a stroke; a stroke of no or one point has no step
    // to check, and the jump between strokes is not limited here.
    for (std::size_t k = 1; k < stroke.size(); ++k) {
      const int dx = stroke[k].x - stroke[k - 1].x;
      const int dy = stroke[k].y - stroke[k - 1].y;
      if (dx < -128 || dx > 127 || dy < -128 || dy > 127) {
        std::fprintf(stderr, "fixture: a delta of (%d, %d) does not fit a byte\n", dx, dy);
        std::abort();
      }
    }
  }
}

// Valid instances and records come from the data file's one encoder (gesturetool's).
gesture::Instance checked_instance(const FixtureGesture& gesture) {
  check_steps(gesture);
  gesture::Instance out;
  for (const FixtureStroke& stroke : gesture) {
    gesture::Stroke& s = out.emplace_back();
    for (const FixturePoint& p : stroke) s.push_back({p.x, p.y});
  }
  return out;
}

std::vector<std::uint8_t> encoded_record(const gesture::Record& record) {
  std::vector<std::uint8_t> out;
  const std::string error = gesture::try_encode_record(1, record, out);
  if (!error.empty()) {
    std::fprintf(stderr, "fixture: %s\n", error.c_str());
    std::abort();
  }
  return out;
}

}  // namespace

FixtureWriter& FixtureWriter::instance(const FixtureGesture& gesture) {
  const std::vector<std::uint8_t> bytes = encoded_record({0, {checked_instance(gesture)}});
  // The record's code and instance count come first: the instance is what follows them.
  bytes_.append(bytes.begin() + 4, bytes.end());
  return *this;
}

FixtureWriter& FixtureWriter::record_of(int char_code, const std::vector<FixtureGesture>& gestures) {
  gesture::Record record{char_code, {}};
  for (const FixtureGesture& g : gestures) record.instances.push_back(checked_instance(g));
  const std::vector<std::uint8_t> bytes = encoded_record(record);
  bytes_.append(bytes.begin(), bytes.end());
  return *this;
}

FixtureWriter& FixtureWriter::wrapping_record_of(int char_code, const std::vector<FixtureGesture>& gestures) {
  record(char_code, static_cast<int>(gestures.size()));
  for (const FixtureGesture& g : gestures) {
    check_steps(g);
    word(static_cast<int>(g.size()));
    for (const FixtureStroke& stroke : g) {
      word(static_cast<int>(stroke.size()));
      // A stroke without points still takes a start point of (0, 0) after its count, so the layout
      // stays count, x, y, deltas.
      word(stroke.empty() ? 0 : stroke[0].x).word(stroke.empty() ? 0 : stroke[0].y);
      for (std::size_t k = 1; k < stroke.size(); ++k) {
        byte(stroke[k].x - stroke[k - 1].x).byte(stroke[k].y - stroke[k - 1].y);
      }
    }
  }
  return *this;
}

void FixtureWriter::save(const std::string& path, long length) const {
  // A negative length means the whole content; any other must not exceed the bytes held.
  const std::size_t n = length < 0 ? bytes_.size() : static_cast<std::size_t>(length);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // fclose is checked too, because buffered bytes may only fail to reach the file at that point.
  if (f == nullptr || std::fwrite(bytes_.data(), 1, n, f) != n || std::fclose(f) != 0) {
    std::fprintf(stderr, "fixture: cannot write %s\n", path.c_str());
    std::abort();
  }
}

FixtureGesture line_gesture(int x, int y, int dx, int dy, int n) {
  FixtureStroke stroke;
  for (int k = 0; k < n; ++k) stroke.push_back({x + k * dx, y + k * dy});
  return {stroke};
}
