/*
 * Parses a whole data file, gathers the measures of each record, prints them as a row and merges
 * them into a total for the last row. A matching sample table is walked in step with the records,
 * its rows taken in file order by a shared cursor. Notes on writers and on records that share a
 * store slot follow the table. Damage after at least one complete record does not stop the
 * printing; it is reported at the end and makes the result 2.
 */
#include "stats.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "box.h"
#include "datafile.h"
#include "samples.h"

namespace gesture {
namespace {

// The values of one measure, summarised as min, median (the lower one of an even count) and max.
class Spread {
 public:
  void add(int v) { values_.push_back(v); }
  void add(const Spread& o) { values_.insert(values_.end(), o.values_.begin(), o.values_.end()); }
  // Not const, because finding the median reorders the values; their order carries no meaning, so
  // more can be added afterwards. Without values it gives dashes in the same 17 characters as
  // three numbers, which keeps the columns aligned.
  std::string text() {
    char s[40];
    if (values_.empty()) return "    -     -     -";
    // For four values this is index 1, so 9, 2, 7, 4 give the median 4; for five it is index 2.
    const auto mid = values_.begin() + static_cast<long>((values_.size() - 1) / 2);
    std::nth_element(values_.begin(), mid, values_.end());
    const int median = *mid;
    const auto [lo, hi] = std::minmax_element(values_.begin(), values_.end());
    std::snprintf(s, sizeof s, "%5d %5d %5d", *lo, median, *hi);
    return s;
  }

 private:
  std::vector<int> values_;
};

// The spreads keep all their values rather than a summary, since the median of a whole file cannot
// be worked out from the medians of its records.
struct Measures {
  long long instances = 0, empty = 0;
  Spread strokes, points, width, height;

  void add(const Instance& in) {
    ++instances;
    // An empty instance is counted but adds no zeros to the spreads, so the minimum of strokes per
    // instance is that of the instances that have strokes.
    if (in.empty()) {
      ++empty;
      return;
    }
    strokes.add(static_cast<int>(in.size()));
    for (const Stroke& st : in) points.add(static_cast<int>(st.size()));
    // An instance can have strokes and still no box; it then counts for strokes and points but not
    // for width and height.
    if (const Box<int> box = box_of(in); !box.empty) width.add(box.width()), height.add(box.height());
  }
  void add(const Measures& o) {
    instances += o.instances, empty += o.empty;
    strokes.add(o.strokes), points.add(o.points), width.add(o.width), height.add(o.height);
  }
};

// `writers`: the distinct writers of the row, or -1 without a sample table.
void row(std::ostream& out, const std::string& name, Measures& m, long long writers) {
  char head[40];
  // Takes 27 characters, and two spaces bring the first group to column 29, where stats_file
  // centres its headings. Change the widths here and there together.
  std::snprintf(head, sizeof head, "%-10s %9lld %6lld", name.c_str(), m.instances, m.empty);
  out << head << "  " << m.strokes.text() << "  " << m.points.text() << "  " << m.width.text() << "  "
      << m.height.text();
  if (writers >= 0) {
    char w[32];
    std::snprintf(w, sizeof w, "  %7lld", writers);
    out << w;
  }
  out << "\n";
}

}  // namespace

int stats_file(const std::string& path, std::ostream& out, std::ostream& err) {
  std::vector<std::uint8_t> bytes;
  if (const std::string e = read_file(path, bytes); !e.empty()) {
    err << "gesturetool stats: " << e << "\n";
    return 2;
  }
  const Contents c = parse(bytes);
  // With no complete record there is nothing to describe, so this returns before anything is
  // printed; other damage waits until after the table.
  if (c.damage && c.records.empty()) {  // not a data file, or cut inside its first record
    err << "gesturetool stats: " << path << ": " << c.damage->what << " at byte " << c.damage->byte << "; "
        << programs_outcome(*c.damage) << "\n";
    return 2;
  }
  // Group names centred over their three columns (17 characters from 29 on, every 19).
  std::string groups(103, ' ');
  const std::string_view names[] = {"strokes/instance", "points/stroke", "width", "height"};
  for (int k = 0; k < 4; ++k)
    groups.replace(static_cast<std::size_t>(29 + 19 * k) + (17 - names[k].size() + 1) / 2, names[k].size(), names[k]);
  groups.erase(groups.find_last_not_of(' ') + 1);
  SampleTable table;
  std::string why;
  const TableState state = read_sample_table(path, c.records, table, why);
  // Only a warning: the statistics go on without the writers and the return value is not affected.
  if (state == TableState::kUnusable) err << "gesturetool stats: warning: " << why << "; the sample table is not used\n";
  const bool by_writer = state == TableState::kMatches;
  out << path << ": " << c.records.size() << " records\n" << groups << "\ncode       instances  empty";
  for (int k = 0; k < 4; ++k) out << "    min   med   max";
  out << (by_writer ? "  writers\n" : "\n");
  Measures total;
  std::size_t next_row = 0;
  // Each call moves next_row on, so it must be called once per record, in file order and with that
  // record's number of instances. Records of 3 and 2 instances take rows 0 to 2 and then 3 to 4.
  auto writers_of = [&](std::size_t rows) -> long long {
    if (!by_writer) return -1;
    std::set<std::uint32_t> w;
    for (std::size_t k = 0; k < rows; ++k) w.insert(table.rows[next_row++].writer);
    return static_cast<long long>(w.size());
  };
  std::map<int, std::vector<std::size_t>> numbers;  // records of each store slot, numbered from 1
  for (std::size_t i = 0; i < c.records.size(); ++i) {
    const Record& r = c.records[i];
    numbers[store_slot(r.code)].push_back(i + 1);
    Measures m;
    for (const Instance& in : r.instances) m.add(in);
    total.add(m);
    row(out, code_name(r.code), m, writers_of(r.instances.size()));
  }
  // The writers here come from the table's own list, not from adding up the rows, as one writer
  // may appear in many records.
  row(out, "total", total, by_writer ? static_cast<long long>(table.writers.size()) : -1);
  if (by_writer) {
    std::vector<int> per_writer(table.writers.size(), 0);
    // A row's writer is an index into table.writers, which is why the counts have that size.
    for (const SampleTable::Row& r : table.rows) ++per_writer[r.writer];
    const auto mid = per_writer.begin() + static_cast<long>((per_writer.size() - 1) / 2);
    std::nth_element(per_writer.begin(), mid, per_writer.end());
    const int median = *mid;
    const auto [lo, hi] = std::minmax_element(per_writer.begin(), per_writer.end());
    out << "sample table " << sample_table_path(path) << ": " << table.writers.size()
        << (table.writers.size() == 1 ? " writer, " : " writers, ") << table.sources.size()
        << (table.sources.size() == 1 ? " source" : " sources") << "; samples per writer: min " << *lo << ", median "
        << median << ", max " << *hi << "\n";
  }
  // The programs keep one record per code, codes of 256 and above as code 1: a later record
  // replaces an earlier one.
  for (const auto& [slot, recs] : numbers) {
    if (recs.size() < 2) continue;
    out << "code " << code_name(slot);
    std::set<int> codes;
    // The numbers start at 1 for the reader, so one is taken off to index the records. More than
    // one distinct code in a slot means that large codes share it, and the codes are then spelled
    // out.
    for (const std::size_t n : recs) codes.insert(c.records[n - 1].code);
    if (codes.size() > 1) {
      out << " (";
      for (auto it = codes.begin(); it != codes.end(); ++it) out << (it == codes.begin() ? "" : ", ") << *it;
      out << ": codes of 256 and above are stored as 1)";
    }
    out << " is in records";
    // Records 2, 5 and 9 are written as " 2, 5 and 9".
    for (std::size_t k = 0; k < recs.size(); ++k)
      out << (k == 0 ? " " : k + 1 == recs.size() ? " and " : ", ") << recs[k];
    out << ": the programs keep only the last\n";
  }
  // Flushed before `out` is tested below, so that a failed write of buffered text shows in the
  // return value, and before the damage goes to `err`, so that it follows the table.
  out.flush();
  if (c.damage) {
    err << "gesturetool stats: " << path << ": " << c.damage->what << " at byte " << c.damage->byte << "; "
        << programs_outcome(*c.damage) << "\n";
    return 2;
  }
  return out ? 0 : 2;
}

}  // namespace gesture
