/*
 * Writes and reads the table beside a data file that gives the writer and source of each sample,
 * one row per instance in the order of the data file. For reading, the data file is reduced to
 * record shapes, a code and a number of instances each. Rows and shapes are then stepped through
 * together, so a table that differs in code, column or count is refused as a whole.
 */
#include "samples.h"

#include <charconv>
#include <filesystem>
#include <unordered_map>

#include "textscan.h"

namespace gesture {
namespace {

void append_hex(unsigned char b, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\x";
  out += kHex[b >> 4];
  out += kHex[b & 15];
}

// Whether `field` is its own escaped form, backslashes apart: what a table may hold.
bool clean(std::string_view field) {
  // Each successful take_code_point shortens the field, so the loop ends at its end or at the
  // first bad character.
  while (!field.empty()) {
    std::uint32_t cp = 0;
    if (!take_code_point(field, cp) || cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return false;
  }
  return true;
}

// The first character must be a digit because from_chars would take a minus sign for an int.
// Overflow and trailing characters are refused; leading zeros pass.
bool parse_count(std::string_view t, int& value) {
  if (t.empty() || t[0] < '0' || t[0] > '9') return false;
  const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  return ec == std::errc() && p == t.data() + t.size();
}

// Keeps the shape of each record once its last stroke has been read: the walk may stop inside one.
class ShapeCollector : public Visitor {
 public:
  void record(std::size_t, int code, int num_protos) override {
    pending_ = {code, static_cast<std::size_t>(num_protos)};
    seen_ = 0;
    // With no instances there is no later call that could complete the record.
    if (num_protos == 0) shapes.push_back(pending_);
  }
  void instance(int, int num_strokes) override {
    ++seen_;
    strokes_wanted_ = num_strokes;
    // An instance without strokes gets no stroke call, so it is checked here. For two instances of
    // one and zero strokes, the first is complete at its stroke with seen_ 1, the second right
    // here with seen_ 2, which stores the shape.
    if (num_strokes == 0) complete_if_last();
  }
  void stroke(int number, int, std::span<const Point>) override {
    if (number == strokes_wanted_) complete_if_last();
  }
  std::vector<RecordShape> shapes;

 private:
  void complete_if_last() {
    if (seen_ == pending_.instances) shapes.push_back(pending_);
  }
  RecordShape pending_;
  std::size_t seen_ = 0;
  int strokes_wanted_ = 0;
};

}  // namespace

std::vector<RecordShape> record_shapes(const std::vector<Record>& records) {
  std::vector<RecordShape> shapes;
  shapes.reserve(records.size());
  for (const Record& r : records) shapes.push_back({r.code, r.instances.size()});
  return shapes;
}

std::vector<RecordShape> record_shapes(std::span<const std::uint8_t> bytes) {
  ShapeCollector collector;
  // The damage walk returns is dropped: a file cut inside a record still gives the shapes of the
  // complete records before it.
  walk(bytes, collector);
  return std::move(collector.shapes);
}

// "a/b.dat" gives "a/b.samples.tsv", while "a/b.txt" and "a/.dat" keep their whole name before the
// suffix, so the table's name never starts with the suffix alone.
std::string sample_table_path(const std::string& data_path) {
  const std::size_t slash = data_path.rfind('/');
  const bool dat = data_path.size() > 4 && data_path.ends_with(".dat") &&
                   (slash == std::string::npos || slash + 1 < data_path.size() - 4);
  return (dat ? data_path.substr(0, data_path.size() - 4) : data_path) + ".samples.tsv";
}

// Keeps a field from breaking its row: tabs and line ends become two-character escapes, and the
// backslash is doubled so that an escape differs from the same text in the name. The result passes
// clean().
std::string escaped_field(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  while (!field.empty()) {
    const std::string_view at = field;
    std::uint32_t cp = 0;
    if (!take_code_point(field, cp)) {
      // Malformed UTF-8 is escaped one byte at a time, then decoding is tried again from the next
      // byte: a stray byte FF becomes "\xff".
      append_hex(static_cast<unsigned char>(at[0]), out);
      field.remove_prefix(1);
      continue;
    }
    const std::string_view taken = at.substr(0, at.size() - field.size());
    if (cp == '\\') {
      out += "\\\\";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
      // Escapes the encoded bytes, not the code point: U+0085 is written as "\xc2\x85".
      for (const char b : taken) append_hex(static_cast<unsigned char>(b), out);
    } else {
      out += taken;
    }
  }
  return out;
}

// Adds no header line; parse_sample_table expects one before the first row.
void append_sample_row(std::string& table, int code, int column, std::string_view writer, std::string_view source) {
  table += std::to_string(code);
  table += '\t';
  table += std::to_string(column);
  table += '\t';
  table += escaped_field(writer);
  table += '\t';
  table += escaped_field(source);
  table += '\n';
}

TableState read_sample_table(const std::string& data_path, const std::vector<Record>& records, SampleTable& table,
                             std::string& why) {
  return read_sample_table(data_path, record_shapes(records), table, why);
}

TableState read_sample_table(const std::string& data_path, const std::vector<RecordShape>& records, SampleTable& table,
                             std::string& why) {
  table = SampleTable{};
  const std::string path = sample_table_path(data_path);
  std::error_code ec;
  // Absent only when the check itself succeeded. If it failed, read_file goes on to try the path
  // and its error lands in why.
  if (!std::filesystem::exists(path, ec) && !ec) return TableState::kAbsent;
  std::string text;
  if (const std::string e = read_file(path, text); !e.empty()) {
    why = e;
    return TableState::kUnusable;
  }
  return parse_sample_table(text, data_path, records, table, why);
}

TableState parse_sample_table(std::string_view text, const std::string& data_path,
                              const std::vector<RecordShape>& records, SampleTable& table, std::string& why) {
  table = SampleTable{};
  const std::string path = sample_table_path(data_path);
  // Empties the table again, so no rows read before the error remain. Line number 0 stands for the
  // file as a whole and is left out of the message.
  auto unusable = [&](std::size_t line_no, const std::string& what) {
    why = path + (line_no > 0 ? ":" + std::to_string(line_no) : "") + ": " + what;
    table = SampleTable{};
    return TableState::kUnusable;
  };
  // Every line ends with a line feed: without it the last line may be cut inside its source.
  if (!text.empty() && text.back() != '\n') return unusable(0, "the last line has no line feed (cut short?)");
  std::size_t samples = 0;
  for (const RecordShape& r : records) samples += r.instances;
  // record and column mark the last sample matched. Records without instances are stepped over:
  // shapes of 2, 0 and 1 instances expect columns 1 and 2 of the first record, then column 1 of
  // the third.
  std::size_t pos = 0, line_no = 0, record = 0;
  int column = 0;
  std::string_view line;
  // The keys are views into text, which outlives the maps; the names in the table are copies.
  std::unordered_map<std::string_view, std::uint32_t> writer_ids, source_ids;
  while (next_line(text, pos, line)) {
    if (++line_no == 1) {
      if (line != kSampleTableHeader.substr(0, kSampleTableHeader.size() - 1))
        return unusable(1, "expected the header code, column, writer, source (tab-separated)");
      continue;
    }
    std::string_view fields[4];
    std::size_t n = 0;
    // n ends as the number of tabs. Fields past the fourth are counted but not stored, so the
    // message can give the true number.
    for (std::string_view rest = line;; ++n) {
      const std::size_t tab = rest.find('\t');
      if (n < 4) fields[n] = rest.substr(0, tab);
      if (tab == std::string_view::npos) break;
      rest.remove_prefix(tab + 1);
    }
    if (n != 3) return unusable(line_no, "expected 4 tab-separated fields, got " + std::to_string(n + 1));
    SampleTable::Row row;
    if (!parse_count(fields[0], row.code) || !parse_count(fields[1], row.column))
      return unusable(line_no, "expected a code and a column (decimal numbers)");
    if (!clean(fields[2]) || !clean(fields[3]))
      return unusable(line_no, "a control character or malformed UTF-8 in the writer or source");
    // The samples of the data file, one after the other: the next column, or the first of the next record.
    while (record < records.size() && static_cast<std::size_t>(column) == records[record].instances)
      ++record, column = 0;
    if (record == records.size()) {
      // This row is already one too many; the rest are only counted, for the total in the message.
      std::size_t rows = line_no - 1;
      while (next_line(text, pos, line)) ++rows;
      return unusable(0, std::to_string(rows) + " samples, where " + data_path + " has " + std::to_string(samples));
    }
    ++column;
    if (row.code != records[record].code || row.column != column)
      return unusable(line_no, "code " + std::to_string(row.code) + " column " + std::to_string(row.column) +
                                   ", where " + data_path + " has code " + std::to_string(records[record].code) +
                                   " column " + std::to_string(column));
    // Gives each distinct name the index of its first appearance: a, b, a become 0, 1, 0. Names
    // stay in their escaped form.
    auto intern = [](std::string_view f, std::unordered_map<std::string_view, std::uint32_t>& ids,
                     std::vector<std::string>& names) {
      const auto [it, added] = ids.emplace(f, static_cast<std::uint32_t>(names.size()));
      if (added) names.emplace_back(f);
      return it->second;
    };
    row.writer = intern(fields[2], writer_ids, table.writers);
    row.source = intern(fields[3], source_ids, table.sources);
    table.rows.push_back(row);
  }
  if (line_no == 0) return unusable(0, "empty (expected the header code, column, writer, source)");
  // Only too few rows get this far, as a surplus row returns inside the loop. A header alone
  // matches a data file without samples.
  if (table.rows.size() != samples)
    return unusable(
        0, std::to_string(table.rows.size()) + " samples, where " + data_path + " has " + std::to_string(samples));
  return TableState::kMatches;
}

}  // namespace gesture
