// Builds gesture data files for tests: valid instances and records from strokes of absolute
// points, through the data file's one encoder, and damaged files (wrong counts, odd lengths, cuts)
// from raw words and bytes around them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FixturePoint {
  int x;
  int y;
};
using FixtureStroke = std::vector<FixturePoint>;
using FixtureGesture = std::vector<FixtureStroke>;

class FixtureWriter {
 public:
  /// Starts with a header: signature 0x2121, |header_size| (6 means no extra words), version 1.0.
  explicit FixtureWriter(int header_size = 6);
  /// A writer with nothing in it, for files whose header is itself the fixture.
  static FixtureWriter empty();

  FixtureWriter& word(int value);  ///< one big-endian 16-bit word
  FixtureWriter& byte(int value);  ///< one raw byte
  FixtureWriter& record(int char_code, int num_protos);
  FixtureWriter& empty_instance();  ///< num_strokes 0
  /// One instance; consecutive points must differ by at most a signed byte in x and y.
  FixtureWriter& instance(const FixtureGesture& gesture);
  /// A whole record of |gestures| (an empty gesture writes an empty instance).
  FixtureWriter& record_of(int char_code, const std::vector<FixtureGesture>& gestures);
  /// As record_of, for points beyond the signed 16-bit range, which the encoder refuses: written
  /// word by word as the first point (cut to 16 bits) and byte deltas, which the loader's 16-bit
  /// sums wrap.
  FixtureWriter& wrapping_record_of(int char_code, const std::vector<FixtureGesture>& gestures);

  const std::string& bytes() const { return bytes_; }
  /// Writes the bytes to |path| (cut to |length| bytes when given); aborts the test run on failure.
  void save(const std::string& path, long length = -1) const;

 private:
  struct Raw {};
  explicit FixtureWriter(Raw) {}
  std::string bytes_;
};

/// A one-stroke gesture: a straight line of |n| points from (x, y) in steps of (dx, dy).
FixtureGesture line_gesture(int x, int y, int dx, int dy, int n);
