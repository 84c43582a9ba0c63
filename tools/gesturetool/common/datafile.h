#pragma once
// Gesture data files: big-endian 16-bit words; a header, then records of instances of strokes
// to the end of the file. Writing (with delta splitting) and a damage-reporting reader.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace gesture {

struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

using Stroke = std::vector<Point>;     // points in writing order
using Instance = std::vector<Stroke>;  // no strokes: an empty instance

struct Record {
  int code = 0;
  std::vector<Instance> instances;  // column n is instances[n - 1]
  friend bool operator==(const Record&, const Record&) = default;
};

struct Header {
  int signature = 0x2121;
  int header_size = 6;  // bytes from the header_size field to the end of the header
  int version_major = 1;
  int version_minor = 0;
  friend bool operator==(const Header&, const Header&) = default;
};

// Adds points on the straight line wherever x or y changes by more than 127 between neighbours,
// so every step fits a signed byte; the given points stay, in order.
Stroke split_long_steps(const Stroke& stroke);
// The number of points split_long_steps(|stroke|) has, without making them.
long long split_length(const Stroke& stroke);

// The bytes of a whole file, every stroke passed through split_long_steps. An empty stroke is
// written as num_pts 0 with first point 0,0. Fills |bytes| and returns ""; for a code, count or
// coordinate outside signed 16 bits or a header_size that is odd or below 6, returns what does not
// fit and where ("record 3 (code 65 'A'): num_pts 40000 above 32767"), |bytes| then unusable.
std::string try_encode(const Header& header, const std::vector<Record>& records, std::vector<std::uint8_t>& bytes);
// As try_encode, for data that is known to fit (tests, benchmarks, fuzz seeds): throws
// std::invalid_argument where try_encode returns an error.
std::vector<std::uint8_t> encode(const Header& header, const std::vector<Record>& records);

// try_encode() in parts, for a file written record by record: the header, then each record
// (`number` counts from 1 and names it in the error), appended to `out`. Each returns "" or what
// does not fit the format; `out` is then of no use.
std::string try_encode_header(const Header& header, std::vector<std::uint8_t>& out);
std::string try_encode_record(std::size_t number, const Record& record, std::vector<std::uint8_t>& out);

// Writes through a temporary name in the same directory, renamed into place once complete.
// Returns "" on success, else "PATH: OS error".
std::string write_file(const std::string& path, std::span<const std::uint8_t> bytes);

// Bounds what read_file takes in (256 MiB), so an endless device or a huge file is refused
// before it exhausts memory.
inline constexpr std::size_t kMaxFileBytes = std::size_t{1} << 28;

// Returns "" on success, else "PATH: OS error" (or "PATH: larger than ..." past kMaxFileBytes,
// with `bytes` empty).
std::string read_file(const std::string& path, std::vector<std::uint8_t>& bytes);
std::string read_file(const std::string& path, std::string& bytes);

// A text file line by line in bounded memory, for logs of any length.
class LineReader {
 public:
  static constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;
  LineReader() = default;
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Returns "" or "PATH: OS error".
  std::string open(const std::string& path);
  // The next line, without its "\n" or "\r\n"; `ended` is false for a last line without "\n".
  // False at the end of the file, or when a read fails or a line is longer than kMaxLineBytes:
  // error() is then "PATH: OS error" or "PATH: line N: longer than ... bytes".
  bool next(std::string& line, bool& ended);
  const std::string& error() const { return error_; }

 private:
  std::string path_, error_;
  int fd_ = -1;
  long long line_no_ = 0;
  std::vector<char> buf_ = std::vector<char>(1 << 16);
  std::size_t begin_ = 0, end_ = 0;
  bool eof_ = false;
};

// Where a file stops being readable: `what` says what is wrong and where in the structure;
// `byte` is the offset where the damaged part starts. The reader stops where the programs' loader
// stops, for the same reason: a bad signature, an odd header_size or a negative count ends a
// program with a fatal error (`fatal`); a file that ends inside its header or a record (also one
// odd byte after the last record) is used as far as it was read completely, with a warning.
struct Damage {
  std::size_t byte = 0;
  std::string what;
  bool fatal = false;
  friend bool operator==(const Damage&, const Damage&) = default;
};

// What the programs do with a file of this damage, for the messages of dump and stats:
// "the programs stop with a fatal error" or "the programs use what was read completely".
std::string programs_outcome(const Damage& damage);

// The slot of the programs' gesture store that a record of |code| fills: the code itself, or 1
// for a code of 256 and above. A later record for the same slot replaces the earlier one.
inline int store_slot(int code) { return code >= 256 ? 1 : code; }

// Receives the parts of a file in order, each as soon as it has been read completely.
// Records, columns and strokes are numbered from 1.
class Visitor {
 public:
  virtual ~Visitor() = default;
  virtual void header(const Header&) {}
  virtual void record(std::size_t number, int code, int num_protos) { (void)number, (void)code, (void)num_protos; }
  virtual void instance(int column, int num_strokes) { (void)column, (void)num_strokes; }
  // `stored` holds the points in the file: also one point when num_pts is 0.
  virtual void stroke(int number, int num_pts, std::span<const Point> stored) {
    (void)number, (void)num_pts, (void)stored;
  }
};

// Reads any bytes without reading out of bounds, in time linear in their length, as the programs
// read them: a header_size below 6 (even) still has the two version words and nothing skipped
// after them; a character code is any value from 0 up; counts run to 32767. Returns the damage
// where reading stopped, or nothing when the bytes end right after a complete record (or the
// header).
std::optional<Damage> walk(std::span<const std::uint8_t> bytes, Visitor& visitor);

struct Contents {
  Header header;
  std::vector<Record> records;  // complete records only
  std::optional<Damage> damage;
};

// walk() collected into records; a stroke with num_pts 0 comes back empty.
Contents parse(std::span<const std::uint8_t> bytes);

// "65 'A'" for a printable code, else just the number.
std::string code_name(int code);

}  // namespace gesture
