/*
 * Turns one UNIPEN file, with the files it includes, into labelled ink samples. It works in two
 * passes: the first walks the lines recursively through includes, collecting pen-down blocks and
 * character segments in reading order; the second matches each segment's range against the
 * finished component list and copies the points out. Field layout, writer and source are reader
 * state that carries into an included file and back out of it. Damaged ink or a bad range costs
 * the samples concerned, while a file that cannot be loaded ends the run before any sample is
 * built.
 */
#include "convert_unipen.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>

#include "textscan.h"

namespace gesture {
namespace {

// Includes nest a few levels in practice. A file that includes itself is refused; the bounds stop
// longer cycles and files that include others many times over.
constexpr int kMaxIncludeDepth = 16;
constexpr int kMaxIncludes = 10000;  // files read for one input

struct Component {
  std::vector<InkPoint> points;
  std::string writer;  // empty: none declared
  std::string source;  // empty: none declared
  // Points into names_, as does Segment::file, so it stays valid after the include that produced
  // it has returned.
  const std::string* file;
  int line;
  std::string damage;  // what made a line of the block unreadable, with its line number
};

// Label and range are owned copies, because the text they were cut from may belong to an included
// file that is released before the segments are resolved.
struct Segment {
  std::string label;
  std::string range;
  const std::string* file;
  int line;
};

// A place in the component list: a component and, when given, a point within it.
struct Mark {
  long long component;
  // Unset means the whole component on that side: from its first point for a start, to its last
  // for an end.
  std::optional<long long> point;
};

// One reader serves one input: components, segments, include count and field layout build up as
// members and are not reset between runs.
class UnipenReader {
 public:
  UnipenReader(const UnipenOptions& options, InkSet& out) : options_(options), out_(out) {}

  bool run(const std::string& file, std::string& error) {
    top_ = &file;
    std::string text;
    if (std::string e = options_.load(file, text); !e.empty()) {
      error = std::move(e);
      return false;
    }
    if (!read(file, text, 0, error)) return false;
    // Waits until everything is read, so a .SEGMENT line may stand before the pen data it names.
    for (const Segment& s : segments_) resolve(s);
    return true;
  }

 private:
  enum class Block { kNone, kDown, kUp };

  // Returns the one stored copy of a name. Each string has its own allocation, so references
  // handed out earlier survive when names_ grows.
  const std::string& keep_name(const std::string& name) {
    for (const auto& n : names_)
      if (*n == name) return *n;
    names_.push_back(std::make_unique<std::string>(name));
    return *names_.back();
  }

  // Puts the resolution into the key, so ink from one data source at two scales gets two sources:
  // "A" at 200 by 100 gives "A 200x100". An empty result makes resolve fall back to the input
  // file's name.
  std::string source_key() const {
    if (data_source_.empty() && x_ppi_.empty() && y_ppi_.empty()) return "";
    return data_source_ + " " + x_ppi_ + "x" + y_ppi_;
  }

  // Keeps open_ equal to the chain of files from the input down to this one, which include()
  // searches for cycles. The entry is removed on failure as well.
  bool read(const std::string& path, const std::string& text, int depth, std::string& error) {
    const std::string& file = keep_name(path);
    open_.push_back(fs_key(path));
    const bool ok = read_lines(file, text, depth, error);
    open_.pop_back();
    return ok;
  }

  // The same file under the names "a.pen", "./a.pen" and "d/../a.pen".
  static std::string fs_key(const std::string& path) { return std::filesystem::path(path).lexically_normal().string(); }

  bool read_lines(const std::string& file, const std::string& text, int depth, std::string& error) {
    std::size_t pos = 0;
    std::string_view line;
    int line_no = 0;
    block_ = Block::kNone;
    while (next_line(text, pos, line)) {
      ++line_no;
      std::string_view rest = line;
      std::string_view first = next_token(rest);
      // A blank line leaves the block open, so pen data may continue after it.
      if (first.empty()) continue;
      if (first[0] != '.') {
        if (block_ == Block::kDown) point_line(line, file, line_no);
        continue;  // pen-up points and continuation lines of other keywords
      }
      block_ = Block::kNone;
      const std::string_view key = first.substr(1);
      if (key == "PEN_DOWN") {
        block_ = Block::kDown;
        // A component is added even if no points follow, so an empty .PEN_DOWN still takes up a
        // number in ranges.
        components_.push_back({{}, writer_, source_key(), &file, line_no, {}});
        if (!trimmed(rest).empty()) point_line(rest, file, line_no);
      } else if (key == "PEN_UP") {
        block_ = Block::kUp;
      } else if (key == "COORD") {
        coord(rest, file, line_no);
      } else if (key == "SEGMENT") {
        segment(rest, file, line_no);
      } else if (key == "WRITER_ID") {
        writer_ = std::string(trimmed(rest));
      } else if (key == "DATA_SOURCE") {
        data_source_ = std::string(trimmed(rest));
      } else if (key == "X_POINTS_PER_INCH") {
        x_ppi_ = std::string(trimmed(rest));
      } else if (key == "Y_POINTS_PER_INCH") {
        y_ppi_ = std::string(trimmed(rest));
      } else if (key == "INCLUDE") {
        if (!include(trimmed(rest), file, line_no, depth, error)) return false;
        // The included file may have ended inside a .PEN_DOWN block; without this reset, number
        // lines after the .INCLUDE would be added to that file's last component.
        block_ = Block::kNone;
      }
    }
    return true;
  }

  // Returning true means carry on, also when the include was skipped and reported; false stops the
  // whole run with error set. The input has depth 0, so 16 levels of includes below it are
  // accepted.
  bool include(std::string_view name, const std::string& file, int line_no, int depth, std::string& error) {
    const std::string where = file + ":" + std::to_string(line_no) + ": .INCLUDE " + std::string(name);
    if (name.empty()) {
      out_.problems.push_back({file, line_no, ".INCLUDE without a file name", ""});
      return true;
    }
    if (depth + 1 > kMaxIncludeDepth) {
      out_.problems.push_back(
          {file, line_no, ".INCLUDE nested deeper than " + std::to_string(kMaxIncludeDepth) + " files", ""});
      return true;
    }
    // Counted before loading, so a failed attempt counts too. The limit is reported once, at the
    // first include over it, and later ones are dropped silently.
    if (++includes_ > kMaxIncludes) {
      if (includes_ == kMaxIncludes + 1)
        out_.problems.push_back(
            {file, line_no, ".INCLUDE: more than " + std::to_string(kMaxIncludes) + " files; the rest left out", ""});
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
    std::string text, first_error;
    for (const std::string& t : tries) {
      std::string e = options_.load(t, text);
      if (e.empty()) {
        // Looks at the files still open, not at all those read: a file included twice in a row is
        // read twice and its components are appended twice.
        if (std::find(open_.begin(), open_.end(), fs_key(t)) != open_.end()) {
          out_.problems.push_back({file, line_no, ".INCLUDE " + std::string(name) + " includes itself", ""});
          return true;
        }
        return read(t, text, depth + 1, error);
      }
      if (first_error.empty()) first_error = std::move(e);
    }
    // Reports the error of the first place tried, which for a relative name is the including
    // file's own directory.
    error = where + ": " + first_error;
    return false;
  }

  // Records the positions of X and Y and the number of fields per point: "X Y T" gives 0, 1 and 3.
  // Other fields are still counted, since point_line needs the full width to find where each point
  // ends.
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

  // Reads any number of whole points from one line: with fields "X Y T", "1 2 0 3 4 10" gives
  // (1,2) and (3,4). A point may not run over to the next line. The first damage is kept and later
  // lines of the block are ignored.
  void point_line(std::string_view rest, const std::string& file, int line_no) {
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
        c.points.push_back(p);
        field = 0;
      }
    }
    if (field != 0)
      c.damage =
          "line " + std::to_string(line_no) + ": expected " + std::to_string(fields_) + " numbers per point (.COORD)";
    (void)file;
  }

  void segment(std::string_view rest, const std::string& file, int line_no) {
    const std::string_view level = next_token(rest);
    if (level != "CHARACTER") return;  // words, lines and texts group characters; they are no samples
    const std::string_view range = next_token(rest);
    rest = trimmed(rest);
    // The label runs from the first quote to the last, so quotes inside it are kept, and whatever
    // stands before it, such as the quality, is skipped.
    const std::size_t open = rest.find('"');
    const std::size_t close = rest.rfind('"');
    if (range.empty() || open == std::string_view::npos || close == open) {
      out_.problems.push_back({file, line_no, "expected '.SEGMENT CHARACTER range quality \"label\"'", ""});
      return;
    }
    segments_.push_back({std::string(rest.substr(open + 1, close - open - 1)), std::string(range), &file, line_no});
  }

  // Reads "5" as component 5 without a point and "5:12" as point 12 of component 5; negative
  // numbers are refused.
  static bool parse_mark(std::string_view t, Mark& m) {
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
  }

  // Any fault in any part of the range drops the whole sample, which is added to out_ only at the
  // end, so no partial ink gets through.
  void resolve(const Segment& s) {
    auto problem = [&](std::string what) { out_.problems.push_back({*s.file, s.line, std::move(what), s.label}); };
    InkSample sample;
    sample.label = s.label;
    sample.file = *s.file;
    sample.line = s.line;
    const long long count = static_cast<long long>(components_.size());
    std::string_view list = s.range;
    while (!list.empty()) {
      const std::size_t comma = list.find(',');
      const std::string_view part = list.substr(0, comma);
      list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
      const std::size_t dash = part.find('-');
      Mark from, to;
      if (!parse_mark(part.substr(0, dash), from) ||
          (dash != std::string_view::npos && !parse_mark(part.substr(dash + 1), to)))
        return problem("bad range '" + s.range + "' (expected N, N-M or N:P-M:Q, joined by ',')");
      // A lone mark is both ends: "5" takes the whole component, "5:12" the single point 12.
      if (dash == std::string_view::npos) to = {from.component, from.point};
      if (to.component < from.component) return problem("range '" + s.range + "' runs backwards");
      // Checking the end is enough, as the start is known to be no greater.
      if (to.component >= count)
        return problem("range '" + s.range + "' names component " + std::to_string(to.component) + " of " +
                       std::to_string(count));
      for (long long k = from.component; k <= to.component; ++k) {
        const Component& c = components_[static_cast<std::size_t>(k)];
        if (!c.damage.empty()) return problem("component " + std::to_string(k) + " at " + *c.file + " " + c.damage);
        const long long n = static_cast<long long>(c.points.size());
        // Both ends are inclusive, and points limit just the outer components: "5:12-6:40" takes
        // component 5 from point 12 to its end, then points 0 to 40 of component 6.
        const long long a = k == from.component && from.point ? *from.point : 0;
        const long long b = k == to.component && to.point ? *to.point : n - 1;
        if ((k == from.component && from.point && a >= n) || (k == to.component && to.point && b >= n))
          return problem("range '" + s.range + "' names points beyond component " + std::to_string(k) + " of " +
                         std::to_string(n) + " points");
        // Catches ranges such as "5:9-5:3". A component without points has a = 0 and b = -1 and
        // must pass, hence the test on n.
        if (a > b && n > 0) return problem("range '" + s.range + "' runs backwards");
        // The first component named decides writer and source for the whole sample, even if later
        // ones differ.
        if (sample.stroke_end.empty()) {
          sample.writer = c.writer.empty() ? *c.file : c.writer;
          sample.source = c.source.empty() ? *top_ : c.source;
        }
        // b is -1 for a component without points: b + 1 first, never an iterator before begin().
        sample.points.insert(sample.points.end(), c.points.begin() + a, c.points.begin() + (b + 1));
        // Stores the running end, not the length: strokes of 3 and 5 points give 3 and 8. An empty
        // component repeats the previous end.
        sample.stroke_end.push_back(static_cast<std::uint32_t>(sample.points.size()));
      }
    }
    if (sample.stroke_end.empty()) return problem("empty range");
    out_.samples.push_back(std::move(sample));
  }

  const UnipenOptions& options_;
  InkSet& out_;
  const std::string* top_ = nullptr;
  std::vector<std::unique_ptr<std::string>> names_;  // stable names that components point to
  std::vector<Component> components_;
  std::vector<Segment> segments_;
  std::vector<std::string> open_;  // the files being read, the input first
  int includes_ = 0;
  Block block_ = Block::kNone;
  int fields_ = 2, x_field_ = 0, y_field_ = 1;
  std::string writer_, data_source_, x_ppi_, y_ppi_;
};

}  // namespace

// On false, out has gained no samples from this input but may hold problems met before the
// failure.
bool read_unipen(const std::string& file, const UnipenOptions& options, InkSet& out, std::string& error) {
  return UnipenReader(options, out).run(file, error);
}

}  // namespace gesture
