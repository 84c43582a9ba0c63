/*
 * Lists a gesture data file as indented text, from the header down to strokes and, on request,
 * points. dump_file first tries to match the sample table to the file's record shapes, then lets
 * walk drive a Lister, whose callbacks print each part as it is reached and count it. Those counts
 * give the closing totals, which are printed only when the walk meets no damage.
 */
#include "dump.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "box.h"
#include "datafile.h"
#include "samples.h"

namespace gesture {
namespace {

// Adds a plain "s" unless n is 1, so 0 gives "0 points"; a noun must form its plural that way.
std::string counted(long long n, const char* noun) { return std::to_string(n) + " " + noun + (n == 1 ? "" : "s"); }

class Lister : public Visitor {
 public:
  Lister(std::ostream& out, bool points, const SampleTable* table) : out_(out), points_(points), table_(table) {}

  void header(const Header& h) override {
    // "0x", four digits and the terminator take 7 bytes; snprintf would cut a longer value, not
    // overrun.
    char sig[8];
    std::snprintf(sig, sizeof sig, "0x%04x", static_cast<unsigned>(h.signature));
    out_ << "signature " << sig << ", header_size " << h.header_size << ", version " << h.version_major << "."
         << h.version_minor;
    if (h.header_size < 6) out_ << " (header_size below 6: read as 6, the records follow the version)";
    out_ << "\n";
  }
  void record(std::size_t number, int code, int num_protos) override {
    ++records;
    out_ << "record " << number << ": code " << code_name(code);
    if (store_slot(code) != code) out_ << " (the programs store it as code " << store_slot(code) << ")";
    out_ << ", " << counted(num_protos, "instance") << "\n";
  }
  void instance(int column, int num_strokes) override {
    ++instances;
    out_ << "  instance " << column << ": " << (num_strokes == 0 ? "empty" : counted(num_strokes, "stroke"));
    // The table matches the complete records; a record cut short has no rows past them.
    if (table_ && static_cast<std::size_t>(instances) <= table_->rows.size()) {
      // The running count over the whole file picks the row, not `column`, which is the place
      // within a record: after a record of 3 instances, the next record's first uses rows[3].
      const SampleTable::Row& r = table_->rows[static_cast<std::size_t>(instances - 1)];
      out_ << "; writer " << table_->writers[r.writer] << ", " << table_->sources[r.source];
    }
    out_ << "\n";
  }
  void stroke(int number, int num_pts, std::span<const Point> stored) override {
    ++strokes;
    const Box<int> box = box_of(stored);
    out_ << "    stroke " << number << ": " << counted(num_pts, "point") << ", x " << box.x0 << ".." << box.x1 << ", y "
         << box.y0 << ".." << box.y1 << "\n";
    if (!points_) return;
    for (std::size_t i = 0; i < stored.size(); ++i) {
      out_ << (i % kPerLine == 0 ? "      " : " ") << stored[i].x << "," << stored[i].y;
      // Ends a line after each tenth point and after the last, so 23 points make lines of 10, 10
      // and 3, and 20 points leave no blank line.
      if (i % kPerLine == kPerLine - 1 || i + 1 == stored.size()) out_ << "\n";
    }
  }

  long long records = 0, instances = 0, strokes = 0;

 private:
  static constexpr std::size_t kPerLine = 10;
  std::ostream& out_;
  bool points_;
  const SampleTable* table_;  // null: none beside the file, or one that does not match it
};

}  // namespace

int dump_file(const std::string& path, bool points, std::ostream& out, std::ostream& err) {
  std::vector<std::uint8_t> bytes;
  if (const std::string e = read_file(path, bytes); !e.empty()) {
    err << "gesturetool dump: " << e << "\n";
    return 2;
  }
  SampleTable table;
  std::string why;
  // Done before the walk because instance lines name their writer as they are printed.
  const TableState state = read_sample_table(path, record_shapes(bytes), table, why);
  if (state == TableState::kUnusable) err << "gesturetool dump: warning: " << why << "; the sample table is not used\n";
  Lister lister(out, points, state == TableState::kMatches ? &table : nullptr);
  const auto damage = walk(bytes, lister);
  // Puts the listing ahead of the damage message when both streams reach one terminal.
  out.flush();
  if (damage) {
    err << "gesturetool dump: " << path << ": " << damage->what << " at byte " << damage->byte << "; " << programs_outcome(*damage)
        << "\n";
    return 2;
  }
  out << "end at byte " << bytes.size() << ": " << counted(lister.records, "record") << ", "
      << counted(lister.instances, "instance") << ", " << counted(lister.strokes, "stroke") << "\n";
  if (state == TableState::kMatches)
    out << "sample table " << sample_table_path(path) << ": "
        << counted(static_cast<long long>(table.writers.size()), "writer") << ", "
        << counted(static_cast<long long>(table.sources.size()), "source") << "\n";
  // A write to `out` that has failed by now also gives 2.
  return out ? 0 : 2;
}

}  // namespace gesture
