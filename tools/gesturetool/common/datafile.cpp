/*
 * Reads and writes the binary gesture data format: big-endian 16-bit words for the header, the
 * counts and the first point of a stroke, signed byte steps for its later points. walk() decodes
 * in one forward pass and reports each piece to a Visitor; parse() runs it with a Collector that
 * keeps the complete records. Encoding goes the other way, splitting long moves first so that each
 * step fits a byte. Beside these stand a bounded reader of whole files and LineReader, which takes
 * text line by line through its own buffer.
 */
#include "datafile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "outputs.h"

namespace gesture {
namespace {

// The longest step in x or y between neighbouring stored points. A signed byte could also hold
// -128, but the limit is kept the same in both directions.
constexpr int kMaxStep = 127;

bool fits16(int v) { return v >= -32768 && v <= 32767; }

// Nearest integer to num / den for den > 0, halves away from zero; exact for all ints used here.
long long div_round(long long num, long long den) {
  // Half of den is added to the magnitude before the truncating division, so both signs round
  // alike: 5 / 2 gives 3 and -5 / 2 gives -3.
  return num >= 0 ? (num + den / 2) / den : -((-num + den / 2) / den);
}

// Keeps the first value that does not fit the format in |error|, naming where it is.
class Encoder {
 public:
  explicit Encoder(std::vector<std::uint8_t>& out) : bytes(out) {}
  void word(int v) {
    // The cast keeps the low 16 bits, so a negative value is stored in two's complement and one
    // out of range is cut silently. count() and coordinate() therefore record the failure before
    // they write.
    const auto u = static_cast<std::uint16_t>(v);
    bytes.push_back(static_cast<std::uint8_t>(u >> 8));
    bytes.push_back(static_cast<std::uint8_t>(u & 0xff));
  }
  void count(std::size_t n, const char* what) {
    if (n > 32767) fail(std::string(what) + " " + std::to_string(n) + " above 32767");
    word(static_cast<int>(n));
  }
  // For points stored as steps: a step may fit its byte while the position it leads to has left
  // the 16-bit range, where the reader would wrap it round.
  void check(Point p) {
    if (!fits16(p.x) || !fits16(p.y)) fail("coordinate outside signed 16 bits");
  }
  void coordinate(int v) {
    if (!fits16(v)) fail("coordinate outside signed 16 bits");
    word(v);
  }
  void fail(const std::string& what) {
    // Later failures are mostly consequences of the first, so only the first is kept.
    if (error.empty()) error = where + what;
  }
  std::vector<std::uint8_t>& bytes;
  std::string where;  // "record N (code C): " of the record being written
  std::string error;
};

// Reads errno, so it must run before another call, close() included, can change it.
std::string os_error(const std::string& path) { return path + ": " + std::strerror(errno); }

std::string record_name(std::size_t number, std::optional<int> code) {
  std::string s = "record " + std::to_string(number);
  if (code) s += " (code " + code_name(*code) + ")";
  return s;
}

// Reading of big-endian words; the walker checks left() before every read.
class Cursor {
 public:
  explicit Cursor(std::span<const std::uint8_t> b) : bytes_(b) {}
  std::size_t pos() const { return pos_; }
  std::size_t left() const { return bytes_.size() - pos_; }
  bool at_end() const { return pos_ == bytes_.size(); }
  int word() {  // caller has checked left() >= 2
    // Joined as unsigned first and then made signed: the bytes 0xff 0xfe give 0xfffe, which is -2.
    const auto u = static_cast<std::uint16_t>((bytes_[pos_] << 8) | bytes_[pos_ + 1]);
    pos_ += 2;
    return static_cast<std::int16_t>(u);
  }
  int peek_word() const {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>((bytes_[pos_] << 8) | bytes_[pos_ + 1]));
  }
  std::uint8_t byte() { return bytes_[pos_++]; }
  void skip(std::size_t n) { pos_ += n; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

// Adds a signed byte to a 16-bit coordinate, wrapping as the 16-bit file arithmetic does.
int add_wrapped(int v, std::uint8_t delta) {
  // The sum is taken modulo 65536 in unsigned arithmetic: 10 with the byte 0xff gives 9, and 32767
  // with the byte 1 gives -32768.
  const auto sum = static_cast<std::uint16_t>(static_cast<std::uint16_t>(v) +
                                              static_cast<std::uint16_t>(static_cast<std::int8_t>(delta)));
  return static_cast<std::int16_t>(sum);
}

// Builds Contents from the events of walk(). A record waits in pending_ until the instances and
// strokes it declares have all arrived and is then moved to contents, so one that the walk leaves
// half-read never gets there.
class Collector : public Visitor {
 public:
  void header(const Header& h) override { contents.header = h; }
  void record(std::size_t, int code, int num_protos) override {
    flush();
    pending_ = Record{code, {}};
    // num_protos is only the file's claim at this point, so the room made ahead is capped; a
    // record with more instances grows as they arrive.
    pending_->instances.reserve(std::min<std::size_t>(static_cast<std::size_t>(num_protos), kReserveLimit));
    wanted_ = num_protos;
    flush_if_complete();
  }
  void instance(int, int num_strokes) override {
    strokes_wanted_ = num_strokes;
    pending_->instances.emplace_back();
    flush_if_complete();
  }
  void stroke(int, int num_pts, std::span<const Point> stored) override {
    Instance& inst = pending_->instances.back();
    inst.emplace_back();
    // A stroke of 0 points still has one point stored in the file. It is dropped here so that the
    // stroke stays empty, and encoding it again writes 0, 0 in its place.
    if (num_pts > 0) inst.back().assign(stored.begin(), stored.end());
    flush_if_complete();
  }
  Contents contents;

 private:
  static constexpr std::size_t kReserveLimit = 1024;
  // Only complete records are kept: the walk may stop inside the pending one.
  void flush_if_complete() {
    if (!pending_) return;
    auto& insts = pending_->instances;
    // The last instance is added before its strokes, so the number of instances alone does not
    // show that the record is complete. With two instances of 1 and 3 strokes, the record goes out
    // at the third stroke of the second.
    const bool last_done = insts.empty() ? wanted_ == 0 : static_cast<int>(insts.back().size()) == strokes_wanted_;
    if (static_cast<int>(insts.size()) == wanted_ && last_done) flush();
  }
  void flush() {
    if (pending_) contents.records.push_back(std::move(*pending_));
    pending_.reset();
  }
  std::optional<Record> pending_;
  int wanted_ = 0;
  int strokes_wanted_ = 0;
};

}  // namespace

std::string code_name(int code) {
  std::string s = std::to_string(code);
  if (code >= 32 && code < 127) s += std::string(" '") + static_cast<char>(code) + "'";
  return s;
}

namespace {

// The steps split_long_steps makes of the move from |a| to |b|: at least 1, and as few as keep
// each change of x and of y within kMaxStep.
long long split_steps(Point a, Point b) {
  // Widened before subtracting, as the difference of two ints may not fit an int. A move of 300 in
  // x and -10 in y needs (300 + 126) / 127 = 3 steps for x and 1 for y, so it takes 3.
  const long long dx = std::llabs(static_cast<long long>(b.x) - a.x);
  const long long dy = std::llabs(static_cast<long long>(b.y) - a.y);
  return std::max({(dx + kMaxStep - 1) / kMaxStep, (dy + kMaxStep - 1) / kMaxStep, 1LL});
}

}  // namespace

// The number of points split_long_steps would return, found without building them: one for the
// first point, then for each move its inserted points and its end.
long long split_length(const Stroke& stroke) {
  long long n = stroke.empty() ? 0 : 1;
  for (std::size_t i = 1; i < stroke.size(); ++i) n += split_steps(stroke[i - 1], stroke[i]);
  return n;
}

Stroke split_long_steps(const Stroke& stroke) {
  Stroke out;
  out.reserve(stroke.size());
  for (std::size_t i = 0; i < stroke.size(); ++i) {
    if (i > 0) {
      const Point a = stroke[i - 1], b = stroke[i];
      const long long dx = static_cast<long long>(b.x) - a.x, dy = static_cast<long long>(b.y) - a.y;
      // Inserted points are measured from a, not from the point before, so rounding does not add
      // up. A move of 300 in x takes 3 steps: points at 100 and 200 are inserted, and b itself is
      // pushed after the loop.
      const long long steps = split_steps(a, b);
      // Rounded positions on the line differ by at most ceil(|d| / steps) <= 127 per step.
      for (long long k = 1; k < steps; ++k)
        out.push_back(
            {static_cast<int>(a.x + div_round(dx * k, steps)), static_cast<int>(a.y + div_round(dy * k, steps))});
    }
    out.push_back(stroke[i]);
  }
  return out;
}

std::string try_encode_header(const Header& header, std::vector<std::uint8_t>& out) {
  if (header.header_size < 6 || header.header_size % 2 != 0) return "header_size must be even and at least 6";
  Encoder e(out);
  e.word(header.signature);
  e.word(header.header_size);
  e.word(header.version_major);
  e.word(header.version_minor);
  // header_size counts from its own word, leaving out the signature. That word and the two
  // versions make 6 bytes and zeros fill the rest: a size of 8 adds one zero word and gives a
  // header of 10 bytes.
  for (int i = 6; i < header.header_size; i += 2) e.word(0);
  return e.error;
}

// Appends to `out` and goes on writing after a failure, so the bytes may be used only when the
// returned text is empty.
std::string try_encode_record(std::size_t number, const Record& r, std::vector<std::uint8_t>& out) {
  Encoder e(out);
  e.where = record_name(number, r.code) + ": ";
  if (!fits16(r.code)) e.fail("code outside signed 16 bits");
  e.word(r.code);
  e.count(r.instances.size(), "num_protos");
  for (const Instance& inst : r.instances) {
    e.count(inst.size(), "num_strokes");
    for (const Stroke& raw : inst) {
      // Split before counting, since the inserted points are part of num_pts and can push it over
      // the limit. Afterwards each difference is within 127, so the byte casts below lose nothing.
      const Stroke s = split_long_steps(raw);
      e.count(s.size(), "num_pts");
      // The format stores a first point even for a stroke of none, so an empty stroke is written
      // as count 0 followed by 0, 0.
      const Point first = s.empty() ? Point{} : s.front();
      e.coordinate(first.x);
      e.coordinate(first.y);
      for (std::size_t k = 1; k < s.size(); ++k) {
        e.check(s[k]);
        e.bytes.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(s[k].x - s[k - 1].x)));
        e.bytes.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(s[k].y - s[k - 1].y)));
      }
    }
  }
  return e.error;
}

std::string try_encode(const Header& header, const std::vector<Record>& records, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  std::string error = try_encode_header(header, bytes);
  // Records are numbered from 1 in messages, as walk() numbers them. The loop stops at the first
  // record that fails and leaves what was written so far in `bytes`.
  for (std::size_t number = 0; number < records.size() && error.empty(); ++number)
    error = try_encode_record(number + 1, records[number], bytes);
  return error;
}

std::vector<std::uint8_t> encode(const Header& header, const std::vector<Record>& records) {
  std::vector<std::uint8_t> bytes;
  if (const std::string error = try_encode(header, records, bytes); !error.empty()) throw std::invalid_argument(error);
  return bytes;
}

std::string write_file(const std::string& path, std::span<const std::uint8_t> bytes) {
  return write_files({path}, {bytes});
}

namespace {

// Reads into `bytes` (a vector of bytes or a string) at most kMaxFileBytes. A regular file is
// taken in one piece of its size; a device in blocks, so that an endless one stops at the bound
// rather than when memory runs out. A FIFO is refused: without a writer it would hold the run for
// ever, at the open or at the first read, so it is opened without waiting and then looked at.
template <typename Bytes>
std::string read_bounded(const std::string& path, Bytes& bytes) {
  bytes.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return os_error(path);
  auto fail = [&](const std::string& msg) {
    close(fd);
    // Swapping with a new object gives the memory back, which clear() need not do.
    Bytes().swap(bytes);
    return msg;
  };
  const std::string too_large = path + ": larger than " + std::to_string(kMaxFileBytes) + " bytes";
  struct stat st;
  if (fstat(fd, &st) != 0) return fail(os_error(path));
  if (S_ISDIR(st.st_mode)) {
    // Opening a directory for reading succeeds, so the error that read() would give is set by
    // hand.
    errno = EISDIR;
    return fail(os_error(path));
  }
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return fail(path + ": not a regular file");
  const int flags = fcntl(fd, F_GETFL);  // a device is read as ever, waiting for its data
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(os_error(path));
  if (S_ISREG(st.st_mode)) {
    if (static_cast<unsigned long long>(st.st_size) > kMaxFileBytes) return fail(too_large);
    bytes.reserve(static_cast<std::size_t>(st.st_size));
  }
  char block[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(os_error(path));
    if (n == 0) break;
    // Checked for each block as well, because a regular file may grow after fstat and a device has
    // no size to test beforehand.
    if (bytes.size() + static_cast<std::size_t>(n) > kMaxFileBytes) return fail(too_large);
    bytes.insert(bytes.end(), block, block + n);
  }
  close(fd);
  return "";
}

}  // namespace

std::string read_file(const std::string& path, std::vector<std::uint8_t>& bytes) { return read_bounded(path, bytes); }

std::string read_file(const std::string& path, std::string& bytes) { return read_bounded(path, bytes); }

LineReader::~LineReader() {
  if (fd_ >= 0) close(fd_);
}

std::string LineReader::open(const std::string& path) {
  path_ = path;
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return os_error(path);
  struct stat st;
  // The descriptor stays with the reader on this path too, and the destructor closes it.
  if (fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return os_error(path);
  }
  return "";
}

// Gathers one line over as many refills of the buffer as it needs. Returns false at the end of the
// input or on an error; the error is kept, so later calls fail as well. A last line without a
// newline is returned with `ended` false.
bool LineReader::next(std::string& line, bool& ended) {
  line.clear();
  if (!error_.empty()) return false;
  ++line_no_;
  for (;;) {
    const char* from = buf_.data() + begin_;
    const auto* nl = static_cast<const char*>(std::memchr(from, '\n', end_ - begin_));
    const std::size_t take = nl ? static_cast<std::size_t>(nl - from) : end_ - begin_;
    // Tested before appending, so that input without newlines cannot grow `line` past the bound. A
    // '\r' before the newline counts towards it.
    if (line.size() + take > kMaxLineBytes) {
      error_ = path_ + ": line " + std::to_string(line_no_) + ": longer than " + std::to_string(kMaxLineBytes) + " bytes";
      return false;
    }
    line.append(from, take);
    if (nl) {
      begin_ += take + 1;
      ended = true;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
    // Everything in the buffer has been taken, so the next read fills it from the start. At the
    // end of the file both stay 0, and a further call finds nothing and returns false.
    begin_ = end_ = 0;
    if (eof_) {
      ended = false;
      // A file that ends in a newline gives no extra empty line here.
      return !line.empty();
    }
    const ssize_t n = ::read(fd_, buf_.data(), buf_.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error_ = os_error(path_);
      return false;
    }
    if (n == 0) eof_ = true;
    end_ = static_cast<std::size_t>(n);
  }
}

// Returns the first damage, or nothing when the bytes end exactly after a record or the header.
// The visitor has by then received each piece read before the damage. Input that stops too early
// is ordinary damage, while a value that cannot be right goes through fatal().
std::optional<Damage> walk(std::span<const std::uint8_t> bytes, Visitor& visitor) {
  Cursor c(bytes);
  const auto fatal = [](std::size_t byte, std::string what) { return Damage{byte, std::move(what), true}; };
  if (c.left() < 2) return Damage{0, "file ends inside the header"};
  if (const int sig = c.peek_word(); sig != 0x2121) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%04x", static_cast<unsigned>(static_cast<std::uint16_t>(sig)));
    return fatal(0, std::string("bad signature ") + hex);
  }
  c.skip(2);
  if (c.left() < 2) return Damage{0, "file ends inside the header"};
  Header h;
  h.header_size = c.peek_word();
  if (h.header_size % 2 != 0) return fatal(2, "odd header_size " + std::to_string(h.header_size));
  // The version words are read whatever header_size says; below 6 nothing follows them.
  const std::size_t header_rest = static_cast<std::size_t>(std::max(h.header_size, 6));
  // header_size was only peeked at, so the bytes left still begin with its word, and the message
  // adds 2 for the signature: a header_size of 10 means 12 bytes in all.
  if (c.left() < header_rest)
    return Damage{0, "file ends inside the header of " + std::to_string(header_rest + 2) + " bytes"};
  c.skip(2);
  h.version_major = c.word();
  h.version_minor = c.word();
  c.skip(header_rest - 6);
  visitor.header(h);

  for (std::size_t number = 1; !c.at_end(); ++number) {
    const std::size_t record_pos = c.pos();
    if (c.left() < 2) return Damage{record_pos, "file ends inside " + record_name(number, std::nullopt)};
    const int code = c.word();
    if (code < 0)
      return fatal(record_pos, "negative char_code " + std::to_string(code) + " in " + record_name(number, std::nullopt));
    auto rec = [&] { return record_name(number, code); };
    if (c.left() < 2) return Damage{record_pos, "file ends inside " + rec()};
    const std::size_t protos_pos = c.pos();
    const int num_protos = c.word();
    if (num_protos < 0) return fatal(protos_pos, "negative num_protos " + std::to_string(num_protos) + " in " + rec());
    visitor.record(number, code, num_protos);
    for (int column = 1; column <= num_protos; ++column) {
      // The names of the places are made only for a message: a file of millions of strokes
      // would otherwise allocate one per stroke.
      auto inst = [&] { return "instance " + std::to_string(column) + " of " + rec(); };
      if (c.left() < 2) return Damage{c.pos(), "file ends inside " + inst()};
      const std::size_t strokes_pos = c.pos();
      const int num_strokes = c.word();
      if (num_strokes < 0)
        return fatal(strokes_pos, "negative num_strokes " + std::to_string(num_strokes) + " in " + inst());
      visitor.instance(column, num_strokes);
      std::vector<Point> pts;
      for (int s = 1; s <= num_strokes; ++s) {
        auto where = [&] { return "stroke " + std::to_string(s) + " of " + inst(); };
        const std::size_t stroke_pos = c.pos();
        if (c.left() < 2) return Damage{stroke_pos, "file ends inside " + where()};
        const int num_pts = c.peek_word();
        if (num_pts < 0) return fatal(stroke_pos, "negative num_pts " + std::to_string(num_pts) + " in " + where());
        // At least one point is stored whatever the count says. A stroke takes 2 bytes of count, 4
        // for the first point and 2 for each later one, which is 4 + 2 * stored: 10 bytes for 3
        // points.
        const std::size_t stored = num_pts > 1 ? static_cast<std::size_t>(num_pts) : 1;
        // Checked before allocating, so a damaged count cannot cost memory the file lacks.
        if (c.left() < 4 + 2 * stored) return Damage{stroke_pos, "file ends inside " + where()};
        c.skip(2);
        pts.resize(stored);
        pts[0].x = c.word();
        pts[0].y = c.word();
        for (std::size_t k = 1; k < stored; ++k) {
          pts[k].x = add_wrapped(pts[k - 1].x, c.byte());
          pts[k].y = add_wrapped(pts[k - 1].y, c.byte());
        }
        // The next stroke overwrites pts, so a visitor must copy the points it wants to keep, as
        // Collector does.
        visitor.stroke(s, num_pts, pts);
      }
    }
  }
  return std::nullopt;
}

std::string programs_outcome(const Damage& damage) {
  return damage.fatal ? "the programs stop with a fatal error" : "the programs use what was read completely";
}

// Damage does not empty the result: the header, once read, and the records completed before the
// damage are returned along with it.
Contents parse(std::span<const std::uint8_t> bytes) {
  Collector collector;
  auto damage = walk(bytes, collector);
  collector.contents.damage = std::move(damage);
  return std::move(collector.contents);
}

}  // namespace gesture
