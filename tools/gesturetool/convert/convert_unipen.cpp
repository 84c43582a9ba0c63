#include "convert_unipen.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <unordered_map>

#include "textscan.h"

namespace gesture {
namespace {

// Includes nest a few levels in practice. Every file is read once per input, so these bound only
// inputs made of very many distinct files.
constexpr int kMaxIncludeDepth = 16;
constexpr int kMaxIncludes = 10000;  // files read for one input
// The samples of an input may hold this many times the pen-down points read per level taken:
// segments of one level share ink rarely (a stroke that crosses two letters), while segment lines
// that name the same ink over and over would otherwise copy it without end.
constexpr long long kInkReuse = 2;

struct Component {
  bool down;
  std::size_t begin = 0, end = 0;  // pen-down points in `points_`
  long long count = 0;             // points, pen-up ones too
  int writer = -1;                 // index in `names_`; -1: none declared
  int source = -1;
  const std::string* file;
  int line;
  std::string damage;  // what made a line of the block unreadable, with its line number
};

struct Segment {
  std::string label;
  std::string range;
  std::size_t set;  // the .START_SET in force: ranges count from its first component
  const std::string* file;
  int line;
  int writer = -1;  // index in `names_` of a writer the comment under the line names; -1: none
};

struct MissingInclude {
  std::string what;  // ".INCLUDE NAME: PATH: OS error"
  std::string hint;  // what to do about it, or ""
  const std::string* file;
  int line;
};

// A place in the component list: a component and, when given, a point within it.
struct Mark {
  long long component;
  std::optional<long long> point;
};

struct Part {
  Mark from, to;
};

// Calls `f` on each part of a range ("N", "N-M", "N:P-M:Q", joined by ','); false when a part
// cannot be read. A range is walked again rather than kept, since it may be as long as the input.
template <typename F>
bool for_each_part(std::string_view list, F&& f) {
  auto parse_mark = [](std::string_view t, Mark& m) {
    const std::size_t colon = t.find(':');
    long long c = 0, p = 0;
    if (colon == std::string_view::npos) {
      if (!parse_integer(t, c) || c < 0) return false;
      m = {c, std::nullopt};
      return true;
    }
    if (!parse_integer(t.substr(0, colon), c) || !parse_integer(t.substr(colon + 1), p) || c < 0 || p < 0) return false;
    m = {c, p};
    return true;
  };
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string_view part = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    const std::size_t dash = part.find('-');
    Part p;
    if (!parse_mark(part.substr(0, dash), p.from) ||
        (dash != std::string_view::npos && !parse_mark(part.substr(dash + 1), p.to)))
      return false;
    if (dash == std::string_view::npos) p.to = p.from;
    if (!f(p)) return true;
  }
  return true;
}

// The label between double quotes at the start of `rest`, with \" \\ \t \n decoded; false when it
// has no closing quote.
bool read_label(std::string_view rest, std::string& label) {
  if (rest.empty() || rest[0] != '"') return false;
  label.clear();
  for (std::size_t i = 1; i < rest.size(); ++i) {
    const char c = rest[i];
    if (c == '"') return true;
    if (c != '\\' || i + 1 == rest.size()) {
      label += c;
      continue;
    }
    const char e = rest[++i];
    label += e == 't' ? '\t' : e == 'n' ? '\n' : e;
  }
  return false;
}

class UnipenReader {
 public:
  UnipenReader(const UnipenOptions& options, InkSet& out, UnipenNotes& notes)
      : options_(options), out_(out), notes_(notes) {
    if (options_.levels.empty())
      levels_.emplace_back("CHARACTER");
    else
      levels_ = options_.levels;
  }

  bool run(const std::string& file, std::string& error) {
    top_ = &keep_name(file);
    std::string text;
    if (std::string e = options_.load(file, text); !e.empty()) {
      error = std::move(e);
      return false;
    }
    read_.emplace(fs_key(file), "");
    if (!read(*top_, std::move(text), 0, error)) return false;
    const bool short_of_components =
        std::any_of(segments_.begin(), segments_.end(), [&](const Segment& s) { return names_missing(s); });
    if (!missing_.empty() && short_of_components) {
      const MissingInclude& m = missing_.front();
      error = *m.file + ":" + std::to_string(m.line) + ": " + m.what + m.hint;
      return false;
    }
    for (const MissingInclude& m : missing_)
      warn(*m.file, m.line, m.what + "; every segment found its components without it");
    if (unsaid_ > 0)
      notes_.warnings.push_back({*top_, 0, std::to_string(unsaid_) + " more warnings of this input left unsaid", ""});
    budget_ = kInkReuse * static_cast<long long>(levels_.size()) * static_cast<long long>(points_.size());
    for (const Segment& s : segments_) resolve(s);
    if (over_budget_ > 0) {
      const Segment& s = segments_[first_over_];
      out_.problems.push_back({*s.file, s.line,
                               "the segments name the same ink over and over: this and " +
                                   std::to_string(over_budget_ - 1) + " later segments left out",
                               s.label});
    }
    return true;
  }

 private:
  // Names kept once, at a stable address, found by hashing: an input may hold a name per box.
  const std::string& keep_name(const std::string& name) { return *names_[static_cast<std::size_t>(name_index(name))]; }

  int name_index(const std::string& name) {
    const auto [it, added] = name_ids_.emplace(name, static_cast<int>(names_.size()));
    if (added) names_.push_back(&it->first);
    return it->second;
  }

  int source_index() {
    if (data_source_.empty() && x_ppi_.empty() && y_ppi_.empty() && box_ == 0) return -1;
    std::string key = data_source_ + " " + x_ppi_ + "x" + y_ppi_;
    // A writing area of its own may have a scale of its own (ibm's second boxes are 60 times the first).
    if (box_ > 0) key += " " + *top_ + " box " + std::to_string(box_);
    return name_index(key);
  }

  // The same file under the names "a.pen", "./a.pen" and "d/../a.pen".
  static std::string fs_key(const std::string& path) { return std::filesystem::path(path).lexically_normal().string(); }

  bool read(const std::string& file, std::string text, int depth, std::string& error) {
    open_.push_back(fs_key(file));
    const bool ok = read_lines(file, text, depth, error);
    end_block();
    open_.pop_back();
    return ok;
  }

  // Closes the open block; an empty one is no component.
  void end_block() {
    if (open_block_ && components_.back().count == 0 && components_.back().damage.empty()) components_.pop_back();
    open_block_ = false;
  }

  bool read_lines(const std::string& file, const std::string& text, int depth, std::string& error) {
    std::size_t pos = 0;
    std::string_view line;
    int line_no = 0;
    while (next_line(text, pos, line)) {
      ++line_no;
      if (line.empty() || line[0] != '.') {
        // A keyword starts in column 1: anything else continues the block above it (pen data, or
        // the text of a .DOC or .COMMENT, where an indented ".PEN_DOWN" is text).
        if (open_block_ && !trimmed(line).empty()) point_line(line, line_no);
        continue;
      }
      end_block();
      std::string_view rest = line;
      const std::string_view key = next_token(rest).substr(1);
      const bool after_segment = just_segmented_;
      just_segmented_ = false;
      if (key == "PEN_DOWN" || key == "PEN_UP") {
        open_block_ = true;
        Component& c = components_.emplace_back();
        c.down = key == "PEN_DOWN";
        c.begin = c.end = points_.size();
        c.writer = writer_, c.source = source_;
        c.file = &file, c.line = line_no;
        if (!trimmed(rest).empty()) point_line(rest, line_no);
      } else if (key == "COORD") {
        coord(rest, file, line_no);
      } else if (key == "SEGMENT") {
        segment(rest, file, line_no);
      } else if (key == "COMMENT" && after_segment) {
        comment_writer(rest);
      } else if (key == "START_SET") {
        sets_.push_back(components_.size());
      } else if (key == "START_BOX") {
        ++box_;
        source_ = source_index();
      } else if (key == "WRITER_ID") {
        writer_ = trimmed(rest).empty() ? -1 : name_index(std::string(trimmed(rest)));
      } else if (key == "DATA_SOURCE") {
        data_source_ = std::string(trimmed(rest));
        source_ = source_index();
      } else if (key == "X_POINTS_PER_INCH") {
        x_ppi_ = std::string(trimmed(rest));
        source_ = source_index();
      } else if (key == "Y_POINTS_PER_INCH") {
        y_ppi_ = std::string(trimmed(rest));
        source_ = source_index();
      } else if (key == "INCLUDE") {
        if (!include(trimmed(rest), file, line_no, depth, error)) return false;
      }
    }
    return true;
  }

  // The first kMaxWarnings of an input are told, the rest counted: a file of 10,000 repeated
  // .INCLUDE lines needs no 10,000 lines of messages.
  static constexpr int kMaxWarnings = 100;
  void warn(const std::string& file, int line_no, std::string what) {
    if (warned_ == kMaxWarnings) {
      ++unsaid_;
      return;
    }
    ++warned_;
    notes_.warnings.push_back({file, line_no, std::move(what), ""});
  }

  bool include(std::string_view name, const std::string& file, int line_no, int depth, std::string& error) {
    const std::string what = ".INCLUDE " + std::string(name);
    if (name.empty()) {
      warn(file, line_no, ".INCLUDE without a file name");
      return true;
    }
    if (depth + 1 > kMaxIncludeDepth) {
      warn(file, line_no, what + ": nested deeper than " + std::to_string(kMaxIncludeDepth) + " files; left out");
      return true;
    }
    namespace fs = std::filesystem;
    std::vector<std::string> tries;
    const fs::path n{std::string(name)};
    if (n.is_absolute()) {
      tries.push_back(n.string());
    } else {
      tries.push_back((fs::path(file).parent_path() / n).string());
      for (const std::string& d : options_.include_dirs) tries.push_back((fs::path(d) / n).string());
    }
    const std::string here = file + ":" + std::to_string(line_no);
    std::string text, first_error;
    for (const std::string& t : tries) {
      const std::string key = fs_key(t);
      if (std::find(open_.begin(), open_.end(), key) != open_.end()) {
        warn(file, line_no, what + " includes itself; left out");
        return true;
      }
      if (const auto seen = read_.find(key); seen != read_.end()) {
        warn(file, line_no, what + ": read already (at " + seen->second + "); its components are counted once");
        return true;
      }
      std::string e = options_.load(t, text);
      if (e.empty()) {
        if (++includes_ > kMaxIncludes) {
          if (includes_ == kMaxIncludes + 1)
            warn(file, line_no, ".INCLUDE: more than " + std::to_string(kMaxIncludes) + " files; the rest left out");
          return true;
        }
        read_.emplace(key, here);
        return read(keep_name(t), std::move(text), depth + 1, error);
      }
      // A file that is there but cannot be read (too large, a directory, no permission) stops the run.
      std::error_code ec;
      if (fs::exists(t, ec)) {
        error = here + ": " + what + ": " + e;
        return false;
      }
      if (first_error.empty()) first_error = std::move(e);
    }
    // A file that is not there is fatal only when a segment turns out to need what it may hold:
    // documentation files (.doc) that a release names but does not ship hold no pen data.
    // A release keeps its pen files in a directory of their own, which only --include can name.
    const std::string hint = n.is_absolute() ? ""
                                             : "; a segment needs it: name the directory that holds " +
                                                   std::string(name) + " with --include DIR";
    missing_.push_back({what + ": " + first_error, hint, &file, line_no});
    return true;
  }

  void coord(std::string_view rest, const std::string& file, int line_no) {
    int n = 0, x = -1, y = -1;
    for (std::string_view t = next_token(rest); !t.empty(); t = next_token(rest), ++n) {
      if (t == "X") x = n;
      if (t == "Y") y = n;
    }
    if (x < 0 || y < 0) {
      out_.problems.push_back({file, line_no, ".COORD names no X and Y field; keeping the fields before", ""});
      return;
    }
    fields_ = n, x_field_ = x, y_field_ = y;
  }

  void point_line(std::string_view rest, int line_no) {
    Component& c = components_.back();
    if (!c.damage.empty()) return;
    InkPoint p;
    int field = 0;
    for (std::string_view t = next_token(rest); !t.empty(); t = next_token(rest)) {
      double v = 0;
      if (!parse_real(t, v)) {
        c.damage = "line " + std::to_string(line_no) + ": expected " + std::to_string(fields_) +
                   " numbers per point, got '" + std::string(t) + "'";
        return;
      }
      if (field == x_field_) p.x = v;
      if (field == y_field_) p.y = v;
      if (++field == fields_) {
        ++c.count;
        if (c.down) points_.push_back(p), c.end = points_.size();
        field = 0;
      }
    }
    if (field != 0)
      c.damage =
          "line " + std::to_string(line_no) + ": expected " + std::to_string(fields_) + " numbers per point (.COORD)";
  }

  void segment(std::string_view rest, const std::string& file, int line_no) {
    const std::string level(next_token(rest));
    if (std::find(levels_.begin(), levels_.end(), level) == levels_.end()) {
      ++notes_.other_levels[level];  // words, lines and texts group characters; they are no samples
      return;
    }
    const std::string_view range = next_token(rest);
    next_token(rest);  // the quality
    std::string label;
    if (range.empty() || !read_label(trimmed(rest), label)) {
      out_.problems.push_back({file, line_no, "expected '.SEGMENT " + level + " range quality \"label\"'", ""});
      return;
    }
    segments_.push_back({std::move(label), std::string(range), sets_.size() - 1, &file, line_no});
    just_segmented_ = true;
  }

  // UCI pendigits names no .WRITER_ID; the line under each segment, ".COMMENT 8 6 138", gives its
  // digit, its writer's number within the file and the sample's number. A comment of exactly that
  // form (the label, then two unsigned numbers) names writer "FILE writer 6" of the segment.
  void comment_writer(std::string_view rest) {
    Segment& s = segments_.back();
    const std::string_view label = next_token(rest), writer = next_token(rest), number = next_token(rest);
    auto digits = [](std::string_view t) {
      return !t.empty() && t.size() <= 9 &&
             std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (label != s.label || !digits(writer) || !digits(number) || !trimmed(rest).empty()) return;
    s.writer = name_index(*s.file + " writer " + std::string(writer));
  }

  std::size_t set_size(std::size_t set) const {
    return (set + 1 < sets_.size() ? sets_[set + 1] : components_.size()) - sets_[set];
  }

  // Whether `s` names a component past the end of its set.
  bool names_missing(const Segment& s) const {
    const auto count = static_cast<long long>(set_size(s.set));
    bool beyond = false;
    for_each_part(s.range, [&](const Part& p) {
      beyond = p.to.component >= count || p.from.component >= count;
      return !beyond;
    });
    return beyond;
  }

  void resolve(const Segment& s) {
    auto problem = [&](std::string what) { out_.problems.push_back({*s.file, s.line, std::move(what), s.label}); };
    const long long count = static_cast<long long>(set_size(s.set));
    const std::size_t first = sets_[s.set];
    auto component = [&](long long k) -> const Component& { return components_[first + static_cast<std::size_t>(k)]; };
    // First the counts, from the components alone: a sample is built only when it can be kept.
    std::string fault;
    long long strokes = 0, points = 0;
    const bool readable = for_each_part(s.range, [&](const Part& p) {
      if (p.to.component < p.from.component) return fault = "range '" + s.range + "' runs backwards", false;
      if (p.to.component >= count)
        return fault = "range '" + s.range + "' names component " + std::to_string(p.to.component) + " of " +
                       std::to_string(count),
               false;
      for (long long k = p.from.component; k <= p.to.component; ++k) {
        const Component& c = component(k);
        if (!c.damage.empty())
          return fault = "component " + std::to_string(k) + " at " + *c.file + " " + c.damage, false;
        const long long n = c.count;
        const long long a = k == p.from.component && p.from.point ? *p.from.point : 0;
        const long long b = k == p.to.component && p.to.point ? *p.to.point : n - 1;
        if ((k == p.from.component && p.from.point && a >= n) || (k == p.to.component && p.to.point && b >= n))
          return fault = "range '" + s.range + "' names points beyond component " + std::to_string(k) + " of " +
                         std::to_string(n) + " points",
                 false;
        if (a > b) return fault = "range '" + s.range + "' runs backwards", false;
        if (!c.down) continue;
        if (b - a + 1 > kMaxInkCount)
          return fault = "a stroke of more than " + std::to_string(kMaxInkCount) + " points", false;
        if (++strokes > kMaxInkCount) return fault = "more than " + std::to_string(kMaxInkCount) + " strokes", false;
        points += b - a + 1;
      }
      return true;
    });
    if (!readable) return problem("bad range '" + s.range + "' (expected N, N-M or N:P-M:Q, joined by ',')");
    if (!fault.empty()) return problem(fault);
    if (strokes == 0) return problem("no pen-down ink in range '" + s.range + "'");
    if (points > budget_) {
      if (over_budget_++ == 0)
        first_over_ = static_cast<std::size_t>(&s - segments_.data());
      else
        ++notes_.left_out[s.label];  // the first is reported, the others only counted
      return;
    }
    budget_ -= points;
    InkSample sample;
    sample.label = s.label;
    sample.file = *s.file;
    sample.line = s.line;
    sample.points.reserve(static_cast<std::size_t>(points));
    for_each_part(s.range, [&](const Part& p) {
      for (long long k = p.from.component; k <= p.to.component; ++k) {
        const Component& c = component(k);
        if (!c.down) continue;
        const auto a = static_cast<std::size_t>(k == p.from.component && p.from.point ? *p.from.point : 0);
        const std::size_t b = k == p.to.component && p.to.point ? static_cast<std::size_t>(*p.to.point) + 1
                                                                : static_cast<std::size_t>(c.count);
        if (sample.stroke_end.empty()) {
          const int writer = c.writer >= 0 ? c.writer : s.writer;
          sample.writer = writer >= 0 ? *names_[static_cast<std::size_t>(writer)] : *c.file;
          sample.source = c.source >= 0 ? *names_[static_cast<std::size_t>(c.source)] : *top_;
        }
        sample.points.insert(sample.points.end(), points_.begin() + static_cast<long>(c.begin + a),
                             points_.begin() + static_cast<long>(c.begin + b));
        sample.stroke_end.push_back(static_cast<std::uint32_t>(sample.points.size()));
      }
      return true;
    });
    out_.samples.push_back(std::move(sample));
  }

  const UnipenOptions& options_;
  InkSet& out_;
  UnipenNotes& notes_;
  std::vector<std::string> levels_;
  const std::string* top_ = nullptr;
  std::unordered_map<std::string, int> name_ids_;  // file names, writers and sources
  std::vector<const std::string*> names_;          // the keys of name_ids_ by index
  std::vector<InkPoint> points_;                   // the pen-down points of every component
  std::vector<Component> components_;
  std::vector<std::size_t> sets_ = {0};  // the first component of each set
  std::vector<Segment> segments_;
  std::vector<MissingInclude> missing_;
  std::vector<std::string> open_;                      // the files being read, the input first
  std::unordered_map<std::string, std::string> read_;  // files read, with where they were included
  int includes_ = 0, warned_ = 0;
  long long unsaid_ = 0;
  bool open_block_ = false;
  bool just_segmented_ = false;  // the keyword line before this one was a .SEGMENT taken
  int fields_ = 2, x_field_ = 0, y_field_ = 1;
  int writer_ = -1, source_ = -1, box_ = 0;
  std::string data_source_, x_ppi_, y_ppi_;
  long long budget_ = 0, over_budget_ = 0;
  std::size_t first_over_ = 0;
};

}  // namespace

bool read_unipen(const std::string& file, const UnipenOptions& options, InkSet& out, UnipenNotes& notes,
                 std::string& error) {
  return UnipenReader(options, out, notes).run(file, error);
}

}  // namespace gesture
