/*
 * Checks a reader and writer for gesture data files: a header, then records holding instances,
 * strokes and points, with multi-byte values stored high byte first. Inputs come from two sides:
 * the encoder's own output is fed back to the parser, and hand-built byte strings pin down the
 * layout without relying on the encoder. Long steps between points are split on writing, so
 * expectations after a round trip are sometimes taken from the split stroke and not from the
 * input. The remaining tests cover cut or damaged input, values too large for the format, and
 * replacing a file on disk. Test cases share no state, so they can run in any order.
 */
#include "datafile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "run_program.h"

namespace gesture {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds hand-made files word by word, high byte first.
struct Words {
  Bytes b;
  // Going through uint16_t makes a negative value wrap to two's complement before the shift, so -3
  // is stored as FF FD. Returning the object lets a whole file be written as one chain.
  Words& w(int v) {
    b.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8));
    b.push_back(static_cast<std::uint8_t>(v & 0xff));
    return *this;
  }
  // One step between points, a signed byte per axis: -128 becomes 80 and 127 becomes 7F.
  Words& d(int dx, int dy) {
    b.push_back(static_cast<std::uint8_t>(dx));
    b.push_back(static_cast<std::uint8_t>(dy));
    return *this;
  }
  // The smallest ordinary header, 8 bytes. The size word counts the bytes after the signature,
  // itself included, so 6 covers it and two version words.
  Words& header() { return w(0x2121).w(6).w(1).w(0); }
};

// No step here exceeds 127 on either axis; the largest is (100,-20) to (-27,107), exactly -127 and
// 127. A longer step would gain points when encoded and the final comparison would fail. An
// instance without strokes, a record without instances and a repeated point must survive too.
TEST(DataFile, RoundTripKeepsEveryPart) {
  const Header h{0x2121, 10, 2, 3};  // extra header bytes must be skipped
  const std::vector<Record> recs = {
      {65, {{{{-5, 7}, {100, -20}, {-27, 107}}, {{3000, 3000}}}, {}, {{{1, 2}, {1, 2}}}}},
      {200, {}},
      {300, {{{{32767, -32768}, {32767 - 100, -32768 + 100}}}}},  // a code the programs store as 1
  };
  const Contents c = parse(encode(h, recs));
  EXPECT_FALSE(c.damage);
  EXPECT_EQ(c.header, h);
  EXPECT_EQ(c.records, recs);
}

struct Jump {
  Point a, b;
  std::size_t points;  // after splitting
};

// The longer axis decides the number of steps, rounded up from its length divided by 127, and
// there is one more point than steps. For 1000 units that is 8 steps and 9 points; 127 still fits
// one step, 128 needs two; the full 16-bit span of 65535 needs 517 steps and so 518 points.
TEST(DataFile, LongStepsGetPointsOnTheLine) {
  const Jump jumps[] = {
      {{0, 0}, {1000, 0}, 9},   {{0, 0}, {-1000, -300}, 9}, {{2000, 10}, {1900, 1010}, 9},
      {{0, 0}, {127, -127}, 2}, {{0, 0}, {128, 0}, 3},      {{-32768, 32767}, {32767, -32768}, 518},
  };
  for (const Jump& j : jumps) {
    SCOPED_TRACE(testing::Message() << j.a.x << "," << j.a.y << " -> " << j.b.x << "," << j.b.y);
    const Stroke s = split_long_steps({j.a, j.b});
    ASSERT_EQ(s.size(), j.points);
    EXPECT_EQ(split_length({j.a, j.b}), static_cast<long long>(j.points));
    EXPECT_EQ(s.front(), j.a);
    EXPECT_EQ(s.back(), j.b);
    // These differences are the direction of the line for the distance check below. Both ends of a
    // jump must differ, or the division by the length would be 0/0. Whole-number points can't
    // generally lie exactly on a slanted line, hence the tolerance of one unit.
    const double dx = double(j.b.x) - j.a.x, dy = double(j.b.y) - j.a.y;
    for (std::size_t k = 1; k < s.size(); ++k) {
      EXPECT_LE(std::abs(s[k].x - s[k - 1].x), 127);
      EXPECT_LE(std::abs(s[k].y - s[k - 1].y), 127);
      // Distance from the line through a and b, in units.
      const double off = std::abs((s[k].x - j.a.x) * dy - (s[k].y - j.a.y) * dx) / std::hypot(dx, dy);
      EXPECT_LE(off, 1.0);
    }
    // The reader rebuilds the same points from the deltas.
    const Contents c = parse(encode(Header{}, {{48, {{{j.a, j.b}}}}}));
    ASSERT_FALSE(c.damage);
    EXPECT_EQ(c.records.at(0).instances.at(0).at(0), s);
  }
}

// The converter bounds a stroke by split_length before it writes: it must count what the writer makes.
TEST(DataFile, SplitLengthCountsThePointsOfTheSplitStroke) {
  // Covers no point, a single point, and repeated points, which count as a step of their own. The
  // fourth stroke needs 3, 1, 5 and 1 steps, so 11 points with the first.
  const Stroke strokes[] = {
      {},
      {{7, 7}},
      {{0, 0}, {0, 0}, {0, 0}},
      {{0, 0}, {300, 0}, {300, 0}, {-300, 254}, {-173, 127}},
      {{32767, 32767}, {-32768, -32768}, {32767, -32768}, {-32768, 32767}},
  };
  for (const Stroke& st : strokes) {
    SCOPED_TRACE(st.size());
    EXPECT_EQ(split_length(st), static_cast<long long>(split_long_steps(st).size()));
  }
}

TEST(DataFile, ReaderFollowsTheByteLayout) {
  // num_pts 0 and 1 still store the first point; deltas add in 16-bit arithmetic and wrap.
  const Bytes b =
      Words{}.header().w(66).w(1).w(3).w(0).w(11).w(12).w(1).w(-3).w(4).w(3).w(32767).w(-32768).d(1, -1).d(-128, 127).b;
  // The first stroke has count 0, so its stored point (11,12) is consumed but not kept. In the
  // third, 32767 + 1 wraps to -32768 and -32768 - 1 to 32767; the next delta wraps both back,
  // -32896 becoming 32640, which is 32767 - 127.
  const Contents c = parse(b);
  ASSERT_FALSE(c.damage) << c.damage->what;
  const std::vector<Record> want = {
      {66, {{{}, {{-3, 4}}, {{32767, -32768}, {-32768, 32767}, {32767 - 127, -32768 + 126}}}}}};
  EXPECT_EQ(c.records, want);
}

TEST(DataFile, HeaderSizeBelowSixIsReadAsSix) {
  // The programs read the version words whatever header_size says, and skip nothing after them.
  for (const int header_size : {4, 2, 0, -2, -32768}) {
    SCOPED_TRACE(header_size);
    const Contents c = parse(Words{}.w(0x2121).w(header_size).w(3).w(4).w(65).w(0).b);
    ASSERT_FALSE(c.damage) << c.damage->what;
    // The size is reported as stored, not raised to 6, while the record after the version words
    // must still be found at byte 8.
    EXPECT_EQ(c.header, (Header{0x2121, header_size, 3, 4}));
    EXPECT_EQ(c.records, (std::vector<Record>{{65, {}}}));
  }
}

// Each instance is just a stroke count of zero, two bytes long, so the largest signed 16-bit count
// can be tested with a small file.
TEST(DataFile, CountsAbove16383AreLegal) {
  Words f;
  f.header().w(97).w(32767);
  for (int i = 0; i < 32767; ++i) f.w(0);
  const Contents c = parse(f.b);
  ASSERT_FALSE(c.damage);
  ASSERT_EQ(c.records.size(), 1u);
  EXPECT_EQ(c.records[0].instances.size(), 32767u);
}

// One broken input with the exact damage expected: byte position, message and, where given as
// true, the fatal flag. The last field counts the records that must still be returned.
struct Damaged {
  const char* name;
  Bytes bytes;
  Damage damage;
  std::size_t complete_records;
};

TEST(DataFile, DamageNamesPartAndBytePosition) {
  const Bytes one_record = Words{}.header().w(65).w(1).w(1).w(2).w(5).w(6).d(1, 1).b;  // 22 bytes
  // Puts a broken tail behind a good first record, so the damage lies in record 2, which starts at
  // byte 22. A bad value is reported at its own word: code 22, num_protos 24, num_strokes 26. A
  // cut is reported at the start of the innermost part left unfinished, so a stroke starting at 28
  // gives 28 even if its deltas are what is missing.
  auto plus = [&](Bytes tail) {
    Bytes b = one_record;
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
  };
  // Damage is fatal where the programs end with a fatal error; a cut file they use as read.
  const Damaged cases[] = {
      {"empty", {}, {0, "file ends inside the header"}, 0},
      {"one byte", {0x21}, {0, "file ends inside the header"}, 0},
      {"signature", Words{}.w(0x1234).w(6).w(1).w(0).b, {0, "bad signature 0x1234", true}, 0},
      {"odd header_size", Words{}.w(0x2121).w(7).w(1).w(0).b, {2, "odd header_size 7", true}, 0},
      {"odd negative header_size", Words{}.w(0x2121).w(-3).w(1).w(0).b, {2, "odd header_size -3", true}, 0},
      {"short header", Words{}.w(0x2121).w(12).w(1).w(0).w(0).b, {0, "file ends inside the header of 14 bytes"}, 0},
      // Below 6 the version words are still read: the header is 8 bytes long.
      {"small header_size cut", Words{}.w(0x2121).w(4).w(1).b, {0, "file ends inside the header of 8 bytes"}, 0},
      {"odd byte after record", plus({0x00}), {22, "file ends inside record 2"}, 1},
      {"code without count", plus(Words{}.w(66).b), {22, "file ends inside record 2 (code 66 'B')"}, 1},
      // The code is judged as soon as it is read, also when the count after it is missing.
      {"negative char_code", plus(Words{}.w(-2).b), {22, "negative char_code -2 in record 2", true}, 1},
      {"negative char_code and count", plus(Words{}.w(-32768).w(1).b), {22, "negative char_code -32768 in record 2", true}, 1},
      {"negative num_protos",
       plus(Words{}.w(66).w(-1).b),
       {24, "negative num_protos -1 in record 2 (code 66 'B')", true},
       1},
      {"no instance", plus(Words{}.w(200).w(2).w(0).b), {28, "file ends inside instance 2 of record 2 (code 200)"}, 1},
      {"negative num_strokes",
       plus(Words{}.w(66).w(1).w(-3).b),
       {26, "negative num_strokes -3 in instance 1 of record 2 (code 66 'B')", true},
       1},
      {"negative num_pts",
       plus(Words{}.w(66).w(1).w(2).w(1).w(0).w(0).w(-32768).b),
       {34, "negative num_pts -32768 in stroke 2 of instance 1 of record 2 (code 66 'B')", true},
       1},
      {"stroke cut in deltas",
       plus(Words{}.w(66).w(1).w(1).w(3).w(0).w(0).d(1, 1).b),
       {28, "file ends inside stroke 1 of instance 1 of record 2 (code 66 'B')"},
       1},
      {"huge num_pts",
       plus(Words{}.w(66).w(1).w(1).w(32767).w(0).w(0).b),
       {28, "file ends inside stroke 1 of instance 1 of record 2 (code 66 'B')"},
       1},
  };
  for (const Damaged& d : cases) {
    SCOPED_TRACE(d.name);
    const Contents c = parse(d.bytes);
    // Must stop the test on failure, since the next line dereferences the damage.
    ASSERT_TRUE(c.damage);
    EXPECT_EQ(*c.damage, d.damage);
    EXPECT_EQ(c.records.size(), d.complete_records);
  }
}

TEST(DataFile, EveryCutIsCleanOnlyAtRecordEnds) {
  const std::vector<Record> recs = {
      {48, {{{{0, 0}, {500, 40}}, {{9, 9}}}, {}}},
      {49, {}},
      {50, {{{{-1, -1}, {3, 4}, {5, 6}}}}},
  };
  const Bytes full = encode(Header{}, recs);
  const std::vector<Record> split = parse(full).records;  // the long step now has extra points
  ASSERT_EQ(split.size(), recs.size());
  std::vector<std::size_t> ends = {8};  // header
  // Encoding the first r records alone gives the offset where record r ends. With the header this
  // makes 8, 36, 40 and 56.
  for (std::size_t r = 1; r <= recs.size(); ++r) {
    const std::vector<Record> head(recs.begin(), recs.begin() + static_cast<long>(r));
    ends.push_back(encode(Header{}, head).size());
  }
  for (std::size_t len = 0; len <= full.size(); ++len) {
    SCOPED_TRACE(len);
    const Contents c = parse(std::span(full).first(len));
    // Counts the boundaries at or before the cut, the header's end included. A cut at 38 has
    // passed 8 and 36, so this is 2: one whole record is kept, and damage is expected because 36
    // is not 38. Below 8 it is 0, which the checks below guard against before indexing or
    // subtracting.
    const auto complete = static_cast<std::size_t>(std::upper_bound(ends.begin(), ends.end(), len) - ends.begin());
    EXPECT_EQ(!c.damage, complete > 0 && ends[complete - 1] == len);
    if (c.damage) {
      EXPECT_LE(c.damage->byte, len);
    }
    const auto kept = static_cast<long>(complete > 0 ? complete - 1 : 0);
    EXPECT_EQ(c.records, std::vector<Record>(split.begin(), split.begin() + kept));
  }
}

TEST(DataFile, ArbitraryBytesNeverBreakTheReader) {
  std::mt19937 gen(12345);  // only picks test inputs; exact values do not matter
  for (int i = 0; i < 3000; ++i) {
    Bytes b(gen() % 400);
    // Mostly bytes 0 to 3, which keep counts small enough to reach nested parts; about a quarter
    // are 0x7f to 0x81, which as a high byte give huge or negative values.
    for (auto& x : b) x = static_cast<std::uint8_t>(gen() % 4 == 0 ? 0x7f + gen() % 3 : gen() % 4);
    // Half the rounds get a valid signature and header size, as random bytes would nearly always
    // be rejected at the signature.
    if (b.size() >= 4 && i % 2 == 0) b[0] = b[1] = 0x21, b[2] = 0, b[3] = 6;
    const Contents c = parse(b);
    if (c.damage) {
      EXPECT_LE(c.damage->byte, b.size());
    }
  }
}

TEST(DataFile, WriteReplacesThroughTemporaryName) {
  const TempDir tmp;
  const std::filesystem::path dir = tmp.path();
  const std::string path = (dir / "out.dat").string();
  // The temporary stream is closed at the end of this statement, so the old text is on disk before
  // the write. Being longer than three bytes, it would show up as a leftover tail if the file were
  // overwritten in place without truncation.
  std::ofstream(path) << "old contents that are longer than the new ones";
  const Bytes b = {1, 2, 3};
  EXPECT_EQ(write_file(path, b), "");
  Bytes back;
  EXPECT_EQ(read_file(path, back), "");
  EXPECT_EQ(back, b);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);  // no temporary left

  const std::string missing = (dir / "no" / "out.dat").string();
  EXPECT_EQ(write_file(missing, b), missing + ": No such file or directory");
  EXPECT_EQ(read_file(missing, back), missing + ": No such file or directory");
  EXPECT_EQ(read_file(dir.string(), back), dir.string() + ": Is a directory");
}

}  // namespace
}  // namespace gesture

namespace gesture {
namespace {

// What does not fit the format is an error its caller can report (gesturetool ends with status 2),
// never an exception that no caller catches; the first offender is named with its record.
TEST(TryEncode, ValuesThatDoNotFitAreReportedWithTheirRecord) {
  const Instance one_point = {Stroke{{0, 0}}};
  // The 140 points fit the count as given; only the split stroke is too long: 139 gaps of 252
  // steps plus the first point make 35029, above 32767.
  Stroke long_steps;  // 140 points 32,000 units apart: 252 steps each once split
  for (int k = 0; k < 140; ++k) long_steps.push_back({k % 2 == 0 ? 0 : 32000, 0});
  struct Case {
    const char* what;
    Header header;
    std::vector<Record> records;
    std::string error;
  };
  const Case cases[] = {
      {"odd header", Header{0x2121, 7, 1, 0}, {}, "header_size must be even and at least 6"},
      {"instances", Header{}, {{'A', {}}, {'B', std::vector<Instance>(32768, one_point)}},
       "record 2 (code 66 'B'): num_protos 32768 above 32767"},
      {"strokes", Header{}, {{'A', {Instance(32768, Stroke{{0, 0}})}}},
       "record 1 (code 65 'A'): num_strokes 32768 above 32767"},
      {"points after splitting", Header{}, {{'A', {one_point}}, {'C', {{long_steps}}}},
       "record 2 (code 67 'C'): num_pts 35029 above 32767"},
      {"coordinate", Header{}, {{'A', {{Stroke{{40000, 0}}}}}}, "record 1 (code 65 'A'): coordinate outside signed 16 bits"},
      {"code", Header{}, {{70000, {}}}, "record 1 (code 70000): code outside signed 16 bits"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(try_encode(c.header, c.records, bytes), c.error) << c.what;
  }
  // A value that fits must give an empty error and the same bytes as encode.
  std::vector<std::uint8_t> bytes;
  EXPECT_EQ(try_encode(Header{}, {{'A', {one_point}}}, bytes), "");
  EXPECT_EQ(bytes, encode(Header{}, {{'A', {one_point}}}));
}

}  // namespace
}  // namespace gesture
