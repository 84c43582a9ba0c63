#include "convert.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <ostream>
#include <streambuf>
#include <unordered_map>

#include "box.h"
#include "convert_classes.h"
#include "convert_folds.h"
#include "convert_inkml.h"
#include "convert_uji.h"
#include "convert_unipen.h"
#include "datafile.h"
#include "h_rules.h"
#include "options.h"
#include "outputs.h"
#include "samples.h"
#include "splitmix64.h"
#include "textscan.h"

namespace gesture {
namespace {

// --scale auto: the median of max(width, height) of a source's samples becomes this many units,
// one size for every tablet, so that sources whose resolutions differ by a factor of 30 reach the
// recognizers at one scale.
constexpr double kTargetSize = 400;
// Every sample is shifted so that its box starts here: every coordinate positive, and a shift
// left for the programs' normalisation (to a smallest h and v of 100) to make.
constexpr int kOrigin = 50;
// Coordinates past this are no integers a data file can hold once shifted (and keep rounding exact).
constexpr double kMaxMagnitude = 1e9;
// Instances per record, strokes per instance, points per stroke: a data file holds each count in a
// signed 16-bit word, and the programs refuse a negative one.
constexpr int kMaxCount = static_cast<int>(kMaxInkCount);
// The codes the version 1.1 programs train and test on (they load the others and pass them over):
// the driver's own rule.
constexpr bool visited_by_v11(int code) { return harness_rules::v11_visits(code); }

struct Format {
  std::string_view name;
  bool y_down;                 // screen coordinates
  std::string_view extension;  // files taken from a directory; empty: directories are refused
};

const Format kFormats[] = {
    {"unipen", false, ".dat"},  // a release's segment files; the files they include are named by .INCLUDE
    {"uji", true, ""},
    {"inkml", true, ".inkml"},
    {"gesture-xml", true, ".xml"},
};

const Format* find_format(std::string_view name) {
  for (const Format& f : kFormats)
    if (f.name == name) return &f;
  return nullptr;
}

std::string load_text(const std::string& path, std::string& text) { return read_file(path, text); }

// Inputs with directories replaced by their files of the format's extension, in path order.
bool expand_inputs(const ConvertOptions& o, const Format& f, std::vector<std::string>& files, std::ostream& err) {
  namespace fs = std::filesystem;
  for (const std::string& in : o.inputs) {
    std::error_code ec;
    if (!fs::is_directory(in, ec)) {
      files.push_back(in);
      continue;
    }
    if (f.extension.empty()) {
      err << "gesturetool convert: " << in << ": is a directory (name the " << f.name << " files)\n";
      return false;
    }
    std::vector<std::string> found;
    for (auto it = fs::recursive_directory_iterator(in, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      // Hidden entries are a tool's own copies (.ipynb_checkpoints, .git), not data.
      if (it->path().filename().string().starts_with(".")) {
        if (it->is_directory(ec)) it.disable_recursion_pending();
        continue;
      }
      std::string ext = it->path().extension().string();
      for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (ext == f.extension && it->is_regular_file(ec)) found.push_back(it->path().string());
    }
    if (ec) {
      err << "gesturetool convert: " << in << ": " << ec.message() << "\n";
      return false;
    }
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
  }
  return true;
}

// Whether the first line that is not blank starts with a UNIPEN keyword (".LEXICON", ".COMMENT").
bool looks_like_unipen(std::string_view text) {
  std::size_t pos = 0;
  std::string_view line;
  while (next_line(text, pos, line)) {
    if (trimmed(line).empty()) continue;
    std::string_view rest = line;
    const std::string_view first = next_token(rest);
    return line[0] == '.' && first.size() > 1 &&
           std::all_of(first.begin() + 1, first.end(), [](char c) { return (c >= 'A' && c <= 'Z') || c == '_'; });
  }
  return false;
}

bool read_inputs(const ConvertOptions& o, const Format& f, InkSet& ink, UnipenNotes& notes, std::ostream& err) {
  std::vector<std::string> files;
  if (!expand_inputs(o, f, files, err)) return false;
  std::string text;
  for (const std::string& file : files) {
    std::string e;
    if (f.name == "unipen") {
      const UnipenOptions uo{load_text, o.include_dirs, o.levels};
      if (!read_unipen(file, uo, ink, notes, e)) {
        err << "gesturetool convert: " << e << "\n";
        return false;
      }
      continue;
    }
    if (e = load_text(file, text); !e.empty()) {
      err << "gesturetool convert: " << e << "\n";
      return false;
    }
    if (f.name == "uji" && looks_like_unipen(text)) {
      err << "gesturetool convert: " << file
          << ": a UNIPEN file (keywords such as .PEN_DOWN in column 1); convert it with --from unipen"
             " (UJI Pen Characters v1 has y growing down: add --y down)\n";
      return false;
    }
    if (f.name == "uji") read_uji(text, file, ink);
    if (f.name == "inkml") read_inkml(text, file, ink);
    if (f.name == "gesture-xml") read_gesture_xml(text, file, o.names, ink);
  }
  return true;
}

// The data file code of a label: one character below 256, else -1.
int code_of(const std::string& label) {
  std::uint32_t cp = 0;
  if (!single_code_point(label, cp) || cp == 0 || cp > 255) return -1;
  return static_cast<int>(cp);
}

struct Counts {
  long long read = 0, skipped = 0, written[2] = {0, 0};
};

// A sample turned into data file units, waiting for its place in an output.
struct Placed {
  int code;
  bool test;                  // --split given: the input puts it in its test partition
  std::size_t writer;         // index in first-appearance order
  const std::string* source;  // the input file, for the sample table
  Instance instance;
};

// The stream of one writer's samples of one class: from the seed, the writer's name and the code
// only, so that a group is split alike whatever else the inputs hold and in whatever order.
std::uint64_t group_seed(std::uint64_t seed, const std::string& writer, int code) {
  std::uint64_t h = 14695981039346656037ULL;  // FNV-1a of the name
  for (const char c : writer) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  SplitMix64 r(seed ^ h);
  constexpr std::uint64_t kCodeMix = 0xd1b54a32d192ed03u;
  return r.next() ^ (static_cast<std::uint64_t>(static_cast<unsigned>(code)) * kCodeMix);
}

double median_size(std::vector<double>& sizes) {
  if (sizes.empty()) return 0;
  const auto mid = sizes.begin() + static_cast<long>((sizes.size() - 1) / 2);
  std::nth_element(sizes.begin(), mid, sizes.end());
  return *mid;
}

class Converter {
 public:
  Converter(const ConvertOptions& o, const Format& f, std::ostream& out, std::ostream& err)
      : o_(o), f_(f), out_(out), err_(err) {}

  int run() {
    // Two names given one character make one class of two gestures, which is rarely meant; two
    // labels taken as one are a merge asked for.
    for (std::size_t i = 0; i < o_.names.size() && f_.name == "gesture-xml"; ++i)
      for (std::size_t j = 0; j < i; ++j)
        if (o_.names[i].second == o_.names[j].second && o_.names[i].first != o_.names[j].first) {
          err_ << "gesturetool convert: warning: --map gives '" << o_.names[i].second << "' to both "
               << o_.names[j].first << " and " << o_.names[i].first << "; their samples share one class\n";
          break;
        }
    warn_unvisited_targets(o_, visited_by_v11, err_);
    InkSet ink;
    if (!read_inputs(o_, f_, ink, notes_, err_)) return 2;
    relabel(o_, ink, notes_);
    for (const InkProblem& w : notes_.warnings)
      reports_.push_back({&w.file, w.line,
                          terminal_safe(w.file + (w.line > 0 ? ":" + std::to_string(w.line) : "") + ": warning: " +
                                            w.what,
                                        false)});
    for (const auto& [label, n] : notes_.left_out) {
      const int code = label.empty() ? -1 : code_of(label);
      if (code >= 0 && o_.class_filter && !o_.keep_class[code]) {
        left_out_ += n;
        continue;
      }
      Counts& c = code >= 0 ? counts_[code] : unknown_;
      c.read += n, c.skipped += n;
    }
    for (const InkProblem& p : ink.problems) {
      const int code = p.label.empty() ? -1 : code_of(p.label);
      if (code >= 0 && o_.class_filter && !o_.keep_class[code]) {
        ++left_out_;
        continue;
      }
      report(p.file, p.line, p.label, p.what);
      Counts& c = code >= 0 ? counts_[code] : unknown_;
      ++c.read, ++c.skipped;
    }
    compute_scales(ink);
    assign_writers(ink);
    for (const InkSample& s : ink.samples) place(s);
    flush_reports();
    warn_if_upside_down();
    return write();
  }

 private:
  struct Report {
    const std::string* file;
    int line;
    std::string text;
  };

  // A report is one line: a line feed in a label (an InkML annotation may hold one) or in a file
  // name must not start a line of its own.
  void report(const std::string& file, int line, const std::string& label, const std::string& what) {
    std::string text = terminal_safe(file, false) + ":" + std::to_string(line) + ": ";
    text += label.empty() ? "skipped: " : "sample '" + terminal_safe(label, false) + "' skipped: ";
    reports_.push_back({&file, line, text + terminal_safe(what, false)});
  }

  // Readers find some faults only after a file is read (a UNIPEN range that names a missing
  // component), and samples are checked later still: the reports go out in file and line order.
  void flush_reports() {
    std::stable_sort(reports_.begin(), reports_.end(), [](const Report& a, const Report& b) {
      const int c = a.file->compare(*b.file);
      return c != 0 ? c < 0 : a.line < b.line;
    });
    for (const Report& r : reports_) err_ << r.text << "\n";
    reports_.clear();
  }

  // Data files have y growing downward: inputs with y up are turned over.
  bool flips() const { return o_.y == Orientation::kFormat ? !f_.y_down : o_.y == Orientation::kUp; }

  static double size_of(const InkSample& s) {
    Box<double> box;
    for (const InkPoint& p : s.points) box.add(p);
    return box.empty ? 0 : std::max(box.width(), box.height());
  }

  // The median size of each source: the scale of --scale auto, and what --max-size-ratio measures by.
  void compute_scales(const InkSet& ink) {
    std::unordered_map<std::string, std::vector<double>> sizes;
    for (const InkSample& s : ink.samples) {
      // A dot says nothing about the resolution; a source of dots only keeps scale 1.
      if (const double size = size_of(s); size > 0) sizes[s.source].push_back(size);
    }
    for (auto& [source, v] : sizes) {
      median_[source] = median_size(v);
      scale_[source] = kTargetSize / median_[source];
    }
  }

  // Writers sorted by name, every so many of them to the test side: the split does not depend on
  // the order of the inputs, and a writer's samples all land on one side.
  void assign_writers(const InkSet& ink) {
    for (const InkSample& s : ink.samples)
      if (writer_index_.emplace(s.writer, writer_index_.size()).second) {
        writer_test_.push_back(false);
        writer_names_.push_back(&s.writer);
      }
    if (!o_.split_by_writer) return;
    std::vector<std::pair<std::string, std::size_t>> sorted(writer_index_.begin(), writer_index_.end());
    std::sort(sorted.begin(), sorted.end());
    const long long n = o_.test_num, d = o_.test_den;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
      const auto k = static_cast<long long>(i);
      writer_test_[sorted[i].second] = o_.folds > 0 ? k % o_.folds == o_.fold : ((k + 1) * n) / d > (k * n) / d;
    }
  }

  void place(const InkSample& s) {
    const int code = code_of(s.label);
    if (code >= 0 && o_.class_filter && !o_.keep_class[code]) {
      ++left_out_;
      return;
    }
    Counts& c = code >= 0 ? counts_[code] : unknown_;
    ++c.read;
    auto skip = [&](const std::string& what) {
      report(s.file, s.line, s.label, what);
      ++c.skipped;
    };
    if (code < 0) {
      std::string what = "label '" + s.label + "' is not one character with a code below 256";
      if (f_.name == "gesture-xml") what += " (give it one with --map NAME=C)";
      return skip(what);
    }
    if (const auto m = median_.find(s.source); o_.max_size_ratio > 0 && m != median_.end()) {
      if (const double size = size_of(s); size > o_.max_size_ratio * m->second) {
        char what[160];
        std::snprintf(what, sizeof what, "%.0f units across, more than %g times the median %.0f of its source", size,
                      o_.max_size_ratio, m->second);
        ++oversized_;
        return skip(what);
      }
    }
    const auto found = scale_.find(s.source);
    const double f = !o_.auto_scale ? o_.scale : found != scale_.end() ? found->second : 1;
    const double fy = flips() ? -f : f;
    if (o_.split_given && s.part.empty()) return skip("its id names no partition (trn_ or tst_)");
    Placed p{code, s.part == "tst", writer_index_.at(s.writer), &s.file, {}};
    Box<long long> box;  // of the rounded points: widths up to twice kMaxMagnitude
    std::size_t begin = 0;
    if (s.stroke_end.size() > kMaxCount) return skip("more than " + std::to_string(kMaxCount) + " strokes");
    for (const std::uint32_t end : s.stroke_end) {
      if (end == begin) continue;  // a pen-down without points draws nothing
      Stroke& st = p.instance.emplace_back();
      st.reserve(end - begin);
      for (std::size_t k = begin; k < end; ++k) {
        const double x = s.points[k].x * f, y = s.points[k].y * fy;
        if (!(std::fabs(x) <= kMaxMagnitude && std::fabs(y) <= kMaxMagnitude))
          return skip("coordinates too large after scaling");
        const Point q{static_cast<int>(std::llround(x)), static_cast<int>(std::llround(y))};
        box.add(q.x, q.y);
        st.push_back(q);
      }
      begin = end;
    }
    if (box.empty) return skip("no points");
    const long long x0 = box.x0, x1 = box.x1, y0 = box.y0, y1 = box.y1;
    if (x1 - x0 + kOrigin > 32767 || y1 - y0 + kOrigin > 32767)
      return skip(std::to_string(x1 - x0) + " x " + std::to_string(y1 - y0) + " units after scaling, above " +
                  std::to_string(32767 - kOrigin));
    for (Stroke& st : p.instance) {
      for (Point& q : st) q.x = static_cast<int>(q.x - x0 + kOrigin), q.y = static_cast<int>(q.y - y0 + kOrigin);
      if (split_length(st) > kMaxCount) return skip("a stroke of more than " + std::to_string(kMaxCount) + " points");
    }
    count_direction(p.instance);
    placed_.push_back(std::move(p));
  }

  bool two_sides() const { return o_.split_by_writer || o_.split_within_writer || o_.split_given; }

  // --split within-writer: of each writer's n samples of a class, the nearest whole number to
  // n times the share (a half rounded up) go to the test side, picked by a seeded shuffle of the
  // group. `placed_` is sorted by code and writer, so a group is a run of neighbours.
  std::vector<bool> within_writer_sides() const {
    std::vector<bool> test(placed_.size(), false);
    const long long num = o_.test_num, den = o_.test_den;
    std::vector<std::size_t> order;
    for (std::size_t i = 0, j = 0; i < placed_.size(); i = j) {
      while (j < placed_.size() && placed_[j].code == placed_[i].code && placed_[j].writer == placed_[i].writer) ++j;
      const auto n = static_cast<long long>(j - i);
      const auto t = static_cast<std::size_t>((2 * n * num + den) / (2 * den));
      order.resize(j - i);
      for (std::size_t k = 0; k < order.size(); ++k) order[k] = i + k;
      SplitMix64 r(group_seed(o_.seed, *writer_names_[placed_[i].writer], placed_[i].code));
      for (std::size_t k = 0; k < t; ++k) {  // the first t places of a Fisher-Yates shuffle
        const std::size_t pick = k + static_cast<std::size_t>(r.next() % (order.size() - k));
        std::swap(order[k], order[pick]);
        test[order[k]] = true;
      }
    }
    return test;
  }

  // Pen strokes run down the page far more often than up it (a letter is written from its top),
  // so a set whose samples mostly run up is most likely read with y the wrong way round. A sample
  // votes by the sum of its strokes' vertical travel, first point to last, in output units.
  void count_direction(const Instance& instance) {
    long long travel = 0;
    for (const Stroke& st : instance)
      if (!st.empty()) travel += st.back().y - st.front().y;
    if (travel > 0) ++runs_down_;
    if (travel < 0) ++runs_up_;
  }

  // On the public sets read the right way round, at most a third of the samples run up (one writer
  // of UNIPEN lower case: 34%, whole sets 10-17%); read the wrong way round, five in six or more do.
  // Twice as many up as down, of enough samples to say, lies well between.
  static constexpr long long kMinDirectionVotes = 20;
  void warn_if_upside_down() const {
    const long long votes = runs_down_ + runs_up_;
    if (votes < kMinDirectionVotes || runs_up_ <= 2 * runs_down_) return;
    err_ << "gesturetool convert: warning: the strokes of " << runs_up_ << " of " << votes
         << " samples run from bottom to top, as handwriting seldom does: the input's y seems to grow "
         << (flips() ? "down; convert with --y down" : "up; convert with --y up") << "\n";
  }

  int write() {
    const std::size_t sides = two_sides() ? 2 : 1;
    std::vector<Record> records[2];
    std::string tables[2] = {std::string(kSampleTableHeader), std::string(kSampleTableHeader)};
    // Instances of a code in input order, grouped by writer in order of first appearance.
    std::stable_sort(placed_.begin(), placed_.end(), [&](const Placed& a, const Placed& b) {
      if (a.code != b.code) return a.code < b.code;
      return two_sides() && a.writer < b.writer;
    });
    const std::vector<bool> within = o_.split_within_writer ? within_writer_sides() : std::vector<bool>{};
    for (std::size_t i = 0; i < placed_.size(); ++i) {
      Placed& p = placed_[i];
      const int side = (o_.split_by_writer && writer_test_[p.writer]) || (o_.split_within_writer && within[i]) ||
                               (o_.split_given && p.test)
                           ? 1
                           : 0;
      std::vector<Record>& recs = records[side];
      if (recs.empty() || recs.back().code != p.code) recs.push_back({p.code, {}});
      Counts& c = counts_[p.code];
      if (recs.back().instances.size() == kMaxCount) {
        ++c.skipped;
        ++overflow_;
        continue;
      }
      recs.back().instances.push_back(std::move(p.instance));
      ++c.written[side];
      if (o_.split_within_writer || o_.split_given) (side == 1 ? test_writers_ : train_writers_).insert(p.writer);
      append_sample_row(tables[side], p.code, static_cast<int>(recs.back().instances.size()), *writer_names_[p.writer],
                        *p.source);
    }
    if (overflow_ > 0)
      err_ << "gesturetool convert: " << overflow_ << " samples left out: a record holds at most " << kMaxCount << "\n";
    long long total = 0;
    for (const auto& [code, c] : counts_) total += c.written[0] + c.written[1];
    summary(sides);
    if (total == 0) {
      err_ << "gesturetool convert: no sample to write; no file written\n";
      return 1;
    }
    // TRAIN and TEST of one split, and the sample table beside each, go into place together or
    // not at all. A device or pipe gets no table: nothing can be put beside it.
    std::vector<std::uint8_t> bytes[2];
    std::vector<std::string> paths = o_.outputs;
    std::vector<std::span<const std::uint8_t>> views;
    for (std::size_t side = 0; side < sides; ++side) {
      if (const std::string e = try_encode(Header{}, records[side], bytes[side]); !e.empty()) {
        err_ << "gesturetool convert: " << o_.outputs[side] << ": " << e << "; no file written\n";
        return 2;
      }
      views.emplace_back(bytes[side]);
    }
    for (std::size_t side = 0; side < sides; ++side) {
      if (is_device_or_pipe(o_.outputs[side])) continue;
      paths.push_back(sample_table_path(o_.outputs[side]));
      views.emplace_back(reinterpret_cast<const std::uint8_t*>(tables[side].data()), tables[side].size());
    }
    if (const std::string e = write_files(paths, views); !e.empty()) {
      err_ << "gesturetool convert: " << e << "\n";
      return 2;
    }
    for (std::size_t side = 0; side < sides; ++side) {
      long long instances = 0;
      for (const Record& r : records[side]) instances += static_cast<long long>(r.instances.size());
      if (instances == 0 && o_.split_given)
        err_ << "gesturetool convert: " << o_.outputs[side]
             << " gets no sample: the input names none of its partition\n";
      else if (instances == 0)
        err_ << "gesturetool convert: " << o_.outputs[side] << " gets no sample: too few "
             << (o_.split_within_writer ? "samples per writer and class" : "writers") << " for the split\n";
      out_ << "wrote " << o_.outputs[side] << ": " << records[side].size() << " records, " << instances
           << " instances, " << bytes[side].size() << " bytes\n";
    }
    return 0;
  }

  void summary(std::size_t sides) {
    auto row = [&](const std::string& name, const Counts& c) {
      char line[160];
      if (sides == 1)
        std::snprintf(line, sizeof line, "%-8s %8lld %8lld %8lld\n", name.c_str(), c.read, c.skipped, c.written[0]);
      else
        std::snprintf(line, sizeof line, "%-8s %8lld %8lld %8lld %8lld\n", name.c_str(), c.read, c.skipped,
                      c.written[0], c.written[1]);
      out_ << line;
    };
    out_ << (sides == 1 ? "class        read  skipped  written\n" : "class        read  skipped    train     test\n");
    Counts total;
    auto add = [&](const Counts& c) {
      total.read += c.read, total.skipped += c.skipped;
      total.written[0] += c.written[0], total.written[1] += c.written[1];
    };
    for (const auto& [code, c] : counts_) row(code_name(code), c), add(c);
    if (unknown_.read > 0) row("?", unknown_), add(unknown_);
    row("total", total);
    if (o_.class_filter) out_ << "left out: " << left_out_ << " samples of other classes\n";
    if (oversized_ > 0)
      out_ << "skipped as too large (more than " << o_.max_size_ratio
           << " times the median size of their source; --max-size-ratio R, 0 keeps all): " << oversized_ << "\n";
    std::string unvisited;
    long long unvisited_n = 0;
    for (const auto& [code, c] : counts_)
      if (c.written[0] + c.written[1] > 0 && !visited_by_v11(code))
        unvisited +=
            code > 32 && code < 127 ? " " + std::string(1, static_cast<char>(code)) : " " + std::to_string(code),
            unvisited_n += c.written[0] + c.written[1];
    if (!unvisited.empty())
      out_ << "never visited by the version 1.1 programs (codes 47-57, 64-90 and 94-110 only):" << unvisited << " ("
           << unvisited_n << " written)\n";
    if (!notes_.other_levels.empty()) {
      out_ << "segments of other levels (not read; --level NAME takes them as characters):";
      for (const auto& [level, n] : notes_.other_levels) out_ << " " << level << " " << n;
      out_ << "\n";
    }
    if (o_.split_within_writer) {
      out_ << "writers: " << train_writers_.size() << " train, " << test_writers_.size() << " test (of each writer's "
           << "samples of each class " << o_.test_num << "/" << o_.test_den << " to test, rounded; seed " << o_.seed
           << ")\n";
    } else if (o_.split_given) {
      out_ << "writers: " << train_writers_.size() << " train, " << test_writers_.size() << " test (the partition "
           << "the input names)\n";
    } else if (sides == 2) {
      std::size_t test = 0;
      for (const bool t : writer_test_) test += t;
      out_ << "writers: " << writer_test_.size() - test << " train, " << test << " test\n";
    }
  }

  const ConvertOptions& o_;
  const Format& f_;
  std::ostream& out_;
  std::ostream& err_;
  std::unordered_map<std::string, double> scale_, median_;
  std::unordered_map<std::string, std::size_t> writer_index_;
  std::vector<bool> writer_test_;
  std::vector<const std::string*> writer_names_;  // by index; point into `ink`, alive until write()
  std::set<std::size_t> train_writers_, test_writers_;
  std::vector<Placed> placed_;
  std::vector<Report> reports_;  // point into `ink`, alive until flush_reports
  UnipenNotes notes_;
  std::map<int, Counts> counts_;
  Counts unknown_;
  long long left_out_ = 0, overflow_ = 0, oversized_ = 0;
  long long runs_down_ = 0, runs_up_ = 0;  // samples by the way their strokes run (count_direction)
};

// Passes what convert writes on to `target` a line at a time, every line made terminal_safe: the
// messages echo labels, writer and level names and file names from the inputs, which may hold
// escape sequences. Each line is whole before it is checked, so a character split between two
// writes is still seen whole.
class TerminalSafeLines : public std::streambuf {
 public:
  explicit TerminalSafeLines(std::ostream& target) : target_(target) {}
  ~TerminalSafeLines() override { sync(); }
  TerminalSafeLines(const TerminalSafeLines&) = delete;
  TerminalSafeLines& operator=(const TerminalSafeLines&) = delete;

 protected:
  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    line_ += traits_type::to_char_type(ch);
    if (line_.back() == '\n') put_line();
    return ch;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    for (std::streamsize k = 0; k < n; ++k) {
      line_ += s[k];
      if (s[k] == '\n') put_line();
    }
    return n;
  }
  int sync() override {
    put_line();
    target_.flush();
    return target_ ? 0 : -1;
  }

 private:
  void put_line() {
    if (line_.empty()) return;
    const bool ended = line_.back() == '\n';
    if (ended) line_.pop_back();
    target_ << terminal_safe(line_, false);
    if (ended) target_ << '\n';
    line_.clear();
  }

  std::ostream& target_;
  std::string line_;
};

bool parse_share(std::string_view v, long long& num, long long& den) {
  const std::size_t slash = v.find('/');
  if (slash != std::string_view::npos) {
    if (!parse_integer(v.substr(0, slash), num) || !parse_integer(v.substr(slash + 1), den)) return false;
    if (v[0] == '+' || v[0] == '-' || v[slash + 1] == '+' || v[slash + 1] == '-') return false;
  } else {
    // A decimal fraction "0.25" as 25/100, exactly.
    const std::size_t dot = v.find('.');
    if (dot == std::string_view::npos || dot == 0 || v.size() - dot - 1 > 9) return false;
    long long whole = 0, frac = 0;
    const std::string_view digits = v.substr(dot + 1);
    if (!parse_integer(v.substr(0, dot), whole) || digits.empty() || digits[0] == '+' || digits[0] == '-' ||
        !parse_integer(digits, frac) || v[0] == '+' || v[0] == '-')
      return false;
    den = 1;
    for (std::size_t i = 0; i < digits.size(); ++i) den *= 10;
    num = whole * den + frac;
  }
  return den > 0 && den <= 1000000000 && num > 0 && num < den;
}

}  // namespace

std::string parse_convert_args(std::span<const std::string_view> args, ConvertOptions& o) {
  static constexpr OptionRule kOptions[] = {
      {"--from", OptionRule::kText},
      {"-o", OptionRule::kText, 0, 0, true},
      {"--scale", OptionRule::kText},
      {"--split", OptionRule::kText},
      {"--test-share", OptionRule::kText},
      {"--classes", OptionRule::kText, 0, 0, true},
      {"--map", OptionRule::kText, 0, 0, true},
      {"--y", OptionRule::kText},
      {"--include", OptionRule::kText, 0, 0, true},
      {"--folds", OptionRule::kNumber, 2, 1000},
      {"--level", OptionRule::kText, 0, 0, true},
      {"--max-size-ratio", OptionRule::kText},
      {"--seed", OptionRule::kNumber, 0, LLONG_MAX},
      {"--fold-case"},
  };
  ParsedArgs parsed;
  if (std::string e = parse_options(args, kOptions, parsed); !e.empty()) return e;
  o.inputs.assign(parsed.operands.begin(), parsed.operands.end());
  const bool share_given = parsed.has("--test-share"), seed_given = parsed.has("--seed");
  for (const GivenOption& g : parsed.options) {
    const std::string_view a = g.name, v = g.value;
    if (a == "--fold-case") {
      o.fold_case = true;
    } else if (a == "--from") {
      if (!find_format(v)) return "unknown format '" + std::string(v) + "' (unipen, uji, inkml, gesture-xml)";
      o.format = v;
    } else if (a == "-o") {
      o.outputs.emplace_back(v);
    } else if (a == "--scale") {
      o.auto_scale = v == "auto";
      if (!o.auto_scale && (!parse_real(v, o.scale) || !(o.scale > 0)))
        return "--scale: expected 'auto' or a number above 0, got '" + std::string(v) + "'";
    } else if (a == "--split") {
      if (v != "writer" && v != "within-writer" && v != "given")
        return "--split: expected 'writer', 'within-writer' or 'given', got '" + std::string(v) + "'";
      o.split_by_writer = v == "writer";
      o.split_within_writer = v == "within-writer";
      o.split_given = v == "given";
    } else if (a == "--seed") {
      o.seed = g.number;
    } else if (a == "--folds") {
      o.folds = static_cast<int>(g.number);
    } else if (a == "--test-share") {
      if (!parse_share(v, o.test_num, o.test_den))
        return "--test-share: expected a share between 0 and 1 such as 1/3 or 0.25, got '" + std::string(v) + "'";
    } else if (a == "--classes") {
      o.class_filter = true;
      std::string_view rest = v;
      while (!rest.empty()) {
        std::uint32_t cp = 0;
        if (!take_code_point(rest, cp) || cp == 0 || cp > 255)
          return "--classes: expected characters with codes from 1 to 255";
        o.keep_class[cp] = true;
      }
      if (v.empty()) return "--classes: no characters given";
    } else if (a == "--map") {
      std::string_view rest = v;
      while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view entry = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        const std::size_t eq = entry.find('=');
        if (eq == std::string_view::npos || eq == 0 || eq + 1 == entry.size())
          return "--map: expected NAME=C entries joined by ',', got '" + std::string(entry) + "'";
        o.names.emplace_back(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
      }
    } else if (a == "--y") {
      if (v != "up" && v != "down") return "--y: expected 'up' or 'down', got '" + std::string(v) + "'";
      o.y = v == "up" ? Orientation::kUp : Orientation::kDown;
    } else if (a == "--include") {
      o.include_dirs.emplace_back(v);
    } else if (a == "--level") {
      o.levels.emplace_back(v);
    } else if (a == "--max-size-ratio") {
      if (!parse_real(v, o.max_size_ratio) || !(o.max_size_ratio == 0 || o.max_size_ratio >= 1))
        return "--max-size-ratio: expected 0 (keep all) or a number of 1 or more, got '" + std::string(v) + "'";
    }
  }
  if (o.format.empty()) return "no --from FORMAT (unipen, uji, inkml, gesture-xml)";
  if (o.inputs.empty()) return "no input files";
  if (const std::string e = check_given_split(o, share_given, seed_given); !e.empty()) return e;
  const bool split = o.split_by_writer || o.split_within_writer || o.split_given;
  if (share_given && !split) return "--test-share needs --split writer or --split within-writer";
  if (seed_given && !o.split_within_writer) return "--seed needs --split within-writer";
  if (o.folds > 0) {
    if (const std::string e = check_folds(o, share_given); !e.empty()) return e;
  } else {
    const std::string how = o.split_by_writer ? "writer" : "within-writer";
    if (split && o.outputs.size() != 2) return "--split " + how + " needs two outputs: -o TRAIN.dat -o TEST.dat";
    if (!split && o.outputs.size() != 1) return o.outputs.empty() ? "no -o OUT.dat" : "more than one -o";
    if (split && o.outputs[0] == o.outputs[1]) return "the two outputs are the same file";
  }
  // A table is named after its data file: "x.dat" and "x" would share one, and "-o x.samples.tsv
  // -o x.dat" would write a data file and a table at one path.
  for (std::size_t i = 0; i < o.outputs.size(); ++i)
    for (std::size_t j = 0; j < o.outputs.size(); ++j) {
      if (i == j) continue;
      if (sample_table_path(o.outputs[i]) == o.outputs[j])
        return "the output " + o.outputs[j] + " is the sample table of " + o.outputs[i];
      if (j < i && o.outputs[i] != o.outputs[j] && sample_table_path(o.outputs[i]) == sample_table_path(o.outputs[j]))
        return "the outputs " + o.outputs[j] + " and " + o.outputs[i] + " would share one sample table, " +
               sample_table_path(o.outputs[i]);
    }
  if (const std::string e = check_class_maps(o); !e.empty()) return e;
  if (!o.include_dirs.empty() && o.format != "unipen") return "--include is for --from unipen";
  if (!o.levels.empty() && o.format != "unipen") return "--level is for --from unipen";
  return "";
}

int convert(const ConvertOptions& options, std::ostream& out, std::ostream& err) {
  TerminalSafeLines safe_out_lines(out), safe_err_lines(err);
  std::ostream safe_out(&safe_out_lines), safe_err(&safe_err_lines);
  const Format* f = find_format(options.format);
  if (!f) {
    safe_err << "gesturetool convert: unknown format '" << options.format << "'\n";
    return 2;
  }
  return Converter(options, *f, safe_out, safe_err).run();
}

}  // namespace gesture
