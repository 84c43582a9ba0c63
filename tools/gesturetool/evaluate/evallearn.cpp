/*
 * Draws smaller training files from a full one and reports how top-1 accuracy grows with the
 * samples per class. Drawer::load keeps the records and their writers in memory, and draw, which
 * changes nothing in the Drawer, can then be called for each N and seed. Once the runs are
 * collected, learning_runs splits them from the units the other tables use, and learning_csv and
 * learning_section turn them into text and a chart. Apart from that, training_progress_of reads
 * the end of a growing output file to say how far a training has come.
 */
#include "evallearn.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numeric>

#include "evalplan.h"
#include "evaltables.h"
#include "samples.h"
#include "splitmix64.h"
#include "textscan.h"
#include "xml.h"

namespace gesture::eval {

// "20,5,20" gives 5, 20. An empty word is refused, so "5,,20" and "5," are both wrong. On an error
// `out` may hold the counts read before it.
std::string parse_per_class(std::string_view v, std::vector<int>& out) {
  const std::string wrong = "--train-per-class: expected counts from 1 to " + std::to_string(kLastColumn) +
                            " joined by ',', got '" + std::string(v) + "'";
  std::string_view rest = v;
  out.clear();
  while (true) {
    const std::size_t comma = rest.find(',');
    const std::string_view word = rest.substr(0, comma);
    long long n = 0;
    // The test of the first character refuses a sign or a blank before parse_integer is asked.
    if (word.empty() || word[0] < '0' || word[0] > '9' || !parse_integer(word, n) || n < 1 || n > kLastColumn)
      return wrong;
    out.push_back(static_cast<int>(n));
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return "";
}

// With seed 7 the repeats 1, 2, 3 use 7, 8, 9. Seed 8 therefore starts with the draw that seed 7
// makes in its repeat 2. The sum is unsigned, so past the largest value it wraps to 0.
std::uint64_t repeat_seed(std::uint64_t seed, int repeat) { return seed + static_cast<std::uint64_t>(repeat - 1); }

// ---- Drawing ------------------------------------------------------------------------------------

std::string Drawer::load(const std::string& path, const std::string& shown) {
  // Records are appended to the members and nothing is cleared first, so load once per Drawer.
  std::vector<std::uint8_t> bytes;
  if (std::string e = read_file(path, bytes); !e.empty()) return e.starts_with(path) ? shown + e.substr(path.size()) : e;
  Contents c = parse(bytes);
  header_ = c.header;
  SampleTable table;
  std::string why;
  // Any state but kMatches counts as having no table, and the load still succeeds; `why` is not
  // passed on.
  has_table_ = read_sample_table(path, c.records, table, why) == TableState::kMatches;
  // The programs' store keeps the last record of a slot: that is the class they train on.
  std::map<int, std::size_t> last;
  // Later records overwrite earlier ones: if records 0 and 5 share a slot, it ends up with 5, and
  // record 0 is left out below.
  for (std::size_t k = 0; k < c.records.size(); ++k) last[store_slot(c.records[k].code)] = k;
  // The table's row of the current record's first instance. It moves on past the records left out
  // too, since they have rows in the table as well; otherwise every later sample would get another
  // one's writer.
  std::size_t row = 0;
  for (std::size_t k = 0; k < c.records.size(); ++k) {
    const std::size_t n = c.records[k].instances.size();
    if (last.at(store_slot(c.records[k].code)) == k) {
      std::vector<std::string> lines(n);
      std::vector<std::uint32_t> writers(n);
      for (std::size_t i = 0; i < n; ++i) {
        if (has_table_) {
          const SampleTable::Row& r = table.rows[row + i];
          // Code and column are left out because a drawn sample gets a new column; draw puts both
          // in front.
          lines[i] = table.writers[r.writer] + "\t" + table.sources[r.source] + "\n";
          writers[i] = r.writer;
        } else {
          writers[i] = static_cast<std::uint32_t>(i);
        }
      }
      // The record is moved from here, so its size was read into `n` beforehand and `row` advances
      // by that.
      records_.push_back(std::move(c.records[k]));
      rows_.push_back(std::move(lines));
      writers_.push_back(std::move(writers));
    }
    row += n;
  }
  return "";
}

namespace {

template <typename T>
void shuffle(std::vector<T>& v, SplitMix64& rng) {
  // Fisher-Yates from the end, taking one number per step, so a list of n takes n - 1 and a list
  // of one takes none. std::shuffle would leave the use of the generator to the library, and the
  // same seed could then draw differently elsewhere.
  for (std::size_t i = v.size(); i > 1; --i) std::swap(v[i - 1], v[rng.next() % i]);
}

}  // namespace

std::string Drawer::draw(int per_class, std::uint64_t seed, Drawn& out) const {
  // The generator is local and starts from the seed on each call, so equal arguments give an equal
  // draw.
  SplitMix64 rng(seed);
  std::vector<Record> drawn;
  out = Drawn{};
  if (has_table_) out.table = std::string(kSampleTableHeader);
  for (std::size_t k = 0; k < records_.size(); ++k) {
    const Record& r = records_[k];
    // The columns of each writer, the writers in order of their first sample.
    std::vector<std::vector<std::size_t>> groups;
    std::map<std::uint32_t, std::size_t> group_of;
    for (std::size_t i = 0; i < r.instances.size(); ++i) {
      // For a writer already known, emplace changes nothing and returns the group it has; a new
      // one gets the next free index.
      const auto [it, fresh] = group_of.emplace(writers_[k][i], groups.size());
      if (fresh) groups.emplace_back();
      groups[it->second].push_back(i);
    }
    // Every list is shuffled whatever N is: the generator advances alike for every N, so that the
    // order of each class, and so the draw of a smaller N within a larger one, does not depend on N.
    shuffle(groups, rng);
    // A class of n samples takes n - 1 numbers in all, however they are split: writers with 3 and
    // 2 samples take 1 for the groups, then 2 and 1, which is 4.
    for (auto& g : groups) shuffle(g, rng);
    std::vector<std::size_t> taken;
    const std::size_t want = std::min(r.instances.size(), static_cast<std::size_t>(per_class));
    // One sample of each writer per turn: with A holding a1, a2, a3 and B holding b1, N = 3 takes
    // a1, b1, a2. As `want` is at most the class's size, the loop ends. A smaller N stops earlier
    // in the same sequence, so its samples are a part of the larger draw.
    for (std::size_t turn = 0; taken.size() < want; ++turn)
      for (const auto& g : groups)
        if (turn < g.size() && taken.size() < want) taken.push_back(g[turn]);
    // The order of drawing has done its work; sorting brings back the order of the file.
    std::sort(taken.begin(), taken.end());
    Record& d = drawn.emplace_back();
    d.code = r.code;
    for (const std::size_t i : taken) {
      // The push comes before the table line, so that the size is the new column, counted from 1:
      // samples taken from indexes 3 and 7 become columns 1 and 2.
      d.instances.push_back(r.instances[i]);
      if (has_table_)
        out.table += std::to_string(r.code) + "\t" + std::to_string(d.instances.size()) + "\t" + rows_[k][i];
    }
    out.samples += static_cast<long long>(taken.size());
  }
  return try_encode(header_, drawn, out.data);
}

std::string learning_runs(std::vector<Unit>& units, std::vector<Outcome>& outcomes, std::vector<LearningRun>& runs) {
  int largest = 0;
  for (std::size_t k = 0; k < units.size(); ++k) {
    const Unit& u = units[k];
    if (u.per_class == 0) continue;
    // Failed runs are recorded too. The row must be made here, before the outcomes are moved from
    // below.
    runs.push_back({u.program, u.per_class, u.repeat, u.seed, u.trained, row_of(outcomes[k])});
    largest = std::max(largest, u.per_class);
  }
  if (runs.empty()) return "";
  // For two programs with N = 5, 20, 80 and three repeats, 18 runs go to `runs` and the two with N
  // = 80, repeat 1 stay. Units and outcomes are moved in pairs, as they are matched by index.
  std::vector<Unit> kept_units;
  std::vector<Outcome> kept;
  for (std::size_t k = 0; k < units.size(); ++k)
    if (units[k].per_class == largest && units[k].repeat == 1)
      kept_units.push_back(std::move(units[k])), kept.push_back(std::move(outcomes[k]));
  units = std::move(kept_units), outcomes = std::move(kept);
  return "the tables hold each program trained on " + std::to_string(largest) +
         " samples per class (repeat 1); learning.csv holds every run";
}

// ---- learning.csv and the page -------------------------------------------------------------------

std::string learning_csv(const std::vector<LearningRun>& runs) {
  std::string s = "program,per_class,repeat,seed,trained,samples,credit,top1,top3,train_s,test_s,wall_s,status,error\n";
  for (const LearningRun& l : runs) {
    const Row& r = l.row;
    // A failed run leaves its counts and scores empty, so that they are not read as zeros; times,
    // status and error are still written.
    const bool n = r.ok;
    s += csv_field(l.program) + "," + std::to_string(l.per_class) + "," + std::to_string(l.repeat) + "," +
         std::to_string(l.seed) + "," + std::to_string(l.trained) + "," + (n ? std::to_string(r.samples) : "") + "," +
         (n ? fixed(r.credit, 6) : "") + "," + (n ? fixed(r.top1, 6) : "") + "," + (n ? fixed(r.top3, 6) : "") + "," +
         fixed(r.train_s, 3) + "," + fixed(r.test_s, 3) + "," + fixed(r.wall_s, 3) + "," + csv_field(r.status) + "," +
         csv_field(r.error) + "\n";
  }
  return s;
}

namespace {

std::string num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.1f", v);
  return b;
}

// The top-1 figures of each program's repeats at each N, in percent.
using Points = std::map<int, std::vector<double>>;

}  // namespace

std::string learning_section(const std::vector<LearningRun>& runs, const std::vector<std::string>& programs) {
  std::vector<int> ns;
  // Failed runs count here as well, so an N keeps its tick and its column even when no run on it
  // gave a figure.
  for (const LearningRun& l : runs) ns.push_back(l.per_class);
  std::sort(ns.begin(), ns.end());
  ns.erase(std::unique(ns.begin(), ns.end()), ns.end());
  if (ns.empty()) return "";
  std::vector<Points> points(programs.size());
  double lo = 100;
  for (const LearningRun& l : runs) {
    if (!l.row.ok || l.row.untested()) continue;
    const auto p = std::find(programs.begin(), programs.end(), l.program) - programs.begin();
    if (static_cast<std::size_t>(p) == programs.size()) continue;
    points[static_cast<std::size_t>(p)][l.per_class].push_back(100 * l.row.top1);
    lo = std::min(lo, 100 * l.row.top1);
  }
  // Axes: N on a log scale when it spans a factor of 4 or more, top-1 from a multiple of 10 below
  // the lowest figure to 100.
  constexpr double kW = 640, kH = 360, kLeft = 64, kRight = 130, kTop = 16, kBottom = 52;
  // N = 5, 20, 80 has 80 >= 4 * 5 and is drawn on the log scale, which puts 20 halfway, at 64 +
  // 0.5 * 446 = 287. A single N has no span to divide by and goes in the middle.
  const bool log_scale = ns.front() > 0 && ns.back() >= 4 * ns.front();
  auto along = [&](double n) {
    const double a = log_scale ? std::log(n) : n, b0 = log_scale ? std::log(ns.front()) : ns.front(),
                 b1 = log_scale ? std::log(ns.back()) : ns.back();
    return kLeft + (b1 > b0 ? (a - b0) / (b1 - b0) : 0.5) * (kW - kLeft - kRight);
  };
  // A lowest figure of 87.3 gives 80. The cap of 90 keeps the axis at least 10 points high, so
  // `up` never divides by zero, even when all figures are 100.
  const double y0 = std::min(90.0, std::floor(lo / 10) * 10);
  // SVG counts y downwards, so 100 % lies at kTop: with y0 = 80, 90 % is at 16 + 0.5 * 292 = 162.
  auto up = [&](double pct) { return kTop + (100 - pct) / (100 - y0) * (kH - kTop - kBottom); };
  static const char* const colours[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e",
                                        "#8c564b", "#e377c2", "#17becf"};
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(kW) + "\" height=\"" + num(kH) +
                    "\" viewBox=\"0 0 " + num(kW) + " " + num(kH) +
                    "\" role=\"img\" aria-label=\"top-1 accuracy against samples per class\" font-family=\"sans-serif\" "
                    "font-size=\"12\">\n";
  const double x_axis = kH - kBottom, right = kW - kRight;
  svg += "<line x1=\"" + num(kLeft) + "\" y1=\"" + num(x_axis) + "\" x2=\"" + num(right) + "\" y2=\"" + num(x_axis) +
         "\" stroke=\"black\"/>\n<line x1=\"" + num(kLeft) + "\" y1=\"" + num(kTop) + "\" x2=\"" + num(kLeft) +
         "\" y2=\"" + num(x_axis) + "\" stroke=\"black\"/>\n";
  for (const int n : ns)
    svg += "<line x1=\"" + num(along(n)) + "\" y1=\"" + num(x_axis) + "\" x2=\"" + num(along(n)) + "\" y2=\"" +
           num(x_axis + 5) + "\" stroke=\"black\"/><text x=\"" + num(along(n)) + "\" y=\"" + num(x_axis + 18) +
           "\" text-anchor=\"middle\">" + std::to_string(n) + "</text>\n";
  // From 50 the grid lines fall at 100, 80, 60; from 70 they are 10 apart, from 80 they are 5
  // apart.
  const double step = 100 - y0 > 40 ? 20 : 100 - y0 > 20 ? 10 : 5;
  for (double t = 100; t >= y0 - 1e-9; t -= step)
    svg += "<line x1=\"" + num(kLeft - 5) + "\" y1=\"" + num(up(t)) + "\" x2=\"" + num(right) + "\" y2=\"" +
           num(up(t)) + "\" stroke=\"#ddd\"/><text x=\"" + num(kLeft - 8) + "\" y=\"" + num(up(t) + 4) +
           "\" text-anchor=\"end\">" + num(t).substr(0, num(t).size() - 2) + "</text>\n";
  svg += "<text x=\"" + num((kLeft + right) / 2) + "\" y=\"" + num(kH - 12) +
         "\" text-anchor=\"middle\">training samples per class (N" + (log_scale ? ", log scale" : "") + ")</text>\n";
  svg += "<text transform=\"translate(16 " + num((kTop + x_axis) / 2) +
         ") rotate(-90)\" text-anchor=\"middle\">top-1 accuracy (%)</text>\n";
  for (std::size_t p = 0; p < programs.size(); ++p) {
    // The colours start again after eight programs: the ninth shares the first one's.
    const std::string colour = colours[p % std::size(colours)];
    std::string line;
    // Each program's bars a little aside from the others', so that ranges at one N stay apart.
    const double aside = 4 * (static_cast<double>(p) - static_cast<double>(programs.size() - 1) / 2);
    // The map gives N in ascending order, so the line runs from left to right. A list exists only
    // once a figure was put in it, so the mean and the range have at least one value.
    for (const auto& [n, v] : points[p]) {
      // Three programs are shifted by -4, 0 and 4, two by -2 and 2.
      const double x = along(n) + aside;
      const double mean = std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
      const auto [mn, mx] = std::minmax_element(v.begin(), v.end());
      line += (line.empty() ? "" : " ") + num(x) + "," + num(up(mean));
      svg += "<line x1=\"" + num(x) + "\" y1=\"" + num(up(*mn)) + "\" x2=\"" + num(x) + "\" y2=\"" + num(up(*mx)) +
             "\" stroke=\"" + colour + "\" stroke-width=\"3\" opacity=\"0.5\"/>\n";
      for (const double f : v)
        svg += "<circle cx=\"" + num(x) + "\" cy=\"" + num(up(f)) + "\" r=\"2.5\" fill=\"" + colour + "\"/>\n";
    }
    // A program without any figure gets no line but keeps its entry in the legend.
    if (!line.empty())
      svg += "<polyline points=\"" + line + "\" fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"1.5\"/>\n";
    const double ly = kTop + 8 + 18 * static_cast<double>(p);
    svg += "<line x1=\"" + num(right + 12) + "\" y1=\"" + num(ly) + "\" x2=\"" + num(right + 32) + "\" y2=\"" +
           num(ly) + "\" stroke=\"" + colour + "\" stroke-width=\"2\"/><text x=\"" + num(right + 38) + "\" y=\"" +
           num(ly + 4) + "\">" + xml_escaped(programs[p]) + "</text>\n";
  }
  svg += "</svg>\n";
  std::string table = "<table>\n<tr><th>program</th>";
  for (const int n : ns) table += "<th>N = " + std::to_string(n) + "</th>";
  table += "</tr>\n";
  for (std::size_t p = 0; p < programs.size(); ++p) {
    table += "<tr><td>" + xml_escaped(programs[p]) + "</td>";
    for (const int n : ns) {
      // find, unlike [], adds no empty list for an N the program has no figure for; such a cell
      // stays empty.
      const auto it = points[p].find(n);
      if (it == points[p].end()) {
        table += "<td></td>";
        continue;
      }
      const std::vector<double>& v = it->second;
      const double mean = std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
      const auto [mn, mx] = std::minmax_element(v.begin(), v.end());
      table += "<td>" + fixed(mean, 2) + "%" +
               (v.size() > 1 ? " (" + fixed(*mn, 2) + "&ndash;" + fixed(*mx, 2) + ")" : std::string()) + "</td>";
    }
    table += "</tr>\n";
  }
  table += "</table>\n";
  return "<section id=\"learning\">\n<h2>Learning curves</h2>\n<p>Each program trained on N samples per class drawn "
         "from the training file and tested on the whole test file: the line joins the means of the repeats, a dot "
         "is a repeat, a bar their range (learning.csv holds every run).</p>\n" +
         svg + table + "</section>\n";
}

// ---- nettest's training, for the progress line -------------------------------------------------------

std::string training_progress(std::string_view tail) {
  // Only whole lines: the last may still be on its way.
  const std::size_t end = tail.rfind('\n');
  if (end == std::string_view::npos) return "";
  // Now every line left has its end, so the search for '\n' below always finds one.
  tail = tail.substr(0, end + 1);
  // Goes backwards from the last match, each search starting one character before the previous
  // find; a match at 0 ends it.
  for (std::size_t at = tail.rfind("Iter "); at != std::string_view::npos; at = at == 0 ? std::string_view::npos : tail.rfind("Iter ", at - 1)) {
    if (at > 0 && tail[at - 1] != '\n') continue;
    std::string_view line = tail.substr(at, tail.find('\n', at) - at);
    const std::size_t sums = line.find("SumSqrs");
    if (sums == std::string_view::npos) continue;
    // 5 and 7 are the lengths of "Iter " and "SumSqrs".
    std::string_view after_iter = line.substr(5), after_sums = line.substr(sums + 7);
    const std::string_view pass = next_token(after_iter), sum = next_token(after_sums);
    long long p = 0;
    double s = 0;
    // The numbers are parsed only to check them; the result repeats the text as printed. A line
    // that fails gives way to an earlier one.
    if (!parse_integer(pass, p) || !parse_real(sum, s)) continue;
    return "pass " + std::string(pass) + ", sum of squares " + std::string(sum);
  }
  return "";
}

std::string training_progress_of(const std::string& path) {
  // A pass writes about a kilobyte (its line and the trace of ten samples): the last 8 KiB hold
  // the last whole pass line however the output is buffered.
  constexpr off_t kTail = 8192;
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer, O_NOFOLLOW refuses a
  // symbolic link as the last part of the path, and O_CLOEXEC keeps the descriptor out of programs
  // started meanwhile.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return "";
  struct stat st {};
  std::string tail;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    // A file of 20000 bytes is read from 11808, one of 500 bytes from 0.
    const off_t from = std::max<off_t>(0, st.st_size - kTail);
    tail.resize(static_cast<std::size_t>(st.st_size - from));
    const ssize_t n = pread(fd, tail.data(), tail.size(), from);
    // Fewer bytes may come than were asked for, so the text is cut to what was read; an error
    // leaves it empty, which gives "".
    tail.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  }
  close(fd);
  return training_progress(tail);
}

}  // namespace gesture::eval
