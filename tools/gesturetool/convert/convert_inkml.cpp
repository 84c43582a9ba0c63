#include "convert_inkml.h"

#include <charconv>
#include <cmath>
#include <unordered_map>

#include "textscan.h"
#include "xml.h"

namespace gesture {
namespace {

struct Trace {
  std::vector<InkPoint> points;
  std::string damage;  // empty when every point could be read
  int line = 0;
};

// Strokes per sample: a bound of the converter's own, checked before any point is copied, so that a
// document naming traces without end is refused early. It lies well within the data file's signed
// 16-bit count, which the programs load up to 32,767.
constexpr std::size_t kMaxStrokes = 16383;
// Samples together take at most this many times the points of the file's traces, plus the
// allowance: a trace in two segmentations of a document is used twice, but a file of traceViews
// naming one long trace over and over would otherwise ask for memory without end.
constexpr std::size_t kRepeatFactor = 2;
constexpr std::size_t kRepeatAllowance = 1 << 20;

// The position of the X and Y channels: from the first <traceFormat>, else the first two.
void find_channels(const XmlElement& e, int& x, int& y, bool& found) {
  if (found) return;
  if (local_name(e.name) == "traceFormat") {
    found = true;
    int n = 0;
    for (const XmlElement& c : e.children) {
      if (local_name(c.name) != "channel") continue;
      const std::string* name = c.attribute("name");
      if (name && *name == "X") x = n;
      if (name && *name == "Y") y = n;
      ++n;
    }
    return;
  }
  for (const XmlElement& c : e.children) find_channels(c, x, y, found);
}

// Values of one channel follow its last prefix: ! explicit, ' first differences, " second ones.
struct Channel {
  enum Mode { kExplicit, kFirst, kSecond } mode = kExplicit;
  double value = 0, velocity = 0;
};

Trace read_trace(const XmlElement& t, int x_channel, int y_channel) {
  Trace out;
  out.line = t.line;
  const int needed = std::max(x_channel, y_channel) + 1;
  std::vector<Channel> channels;
  std::string_view rest = t.text;
  int point_no = 0;
  auto fail = [&](const std::string& what) {
    out.damage = "point " + std::to_string(point_no) + ": " + what;
    out.points.clear();
    return out;
  };
  while (!trimmed(rest).empty()) {
    ++point_no;
    const std::size_t comma = rest.find(',');
    std::string_view p = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    InkPoint pt;
    int c = 0;
    for (;;) {
      while (!p.empty() && is_xml_space(p.front())) p.remove_prefix(1);
      if (p.empty()) break;
      if (static_cast<std::size_t>(c) == channels.size()) channels.emplace_back();
      Channel& ch = channels[static_cast<std::size_t>(c)];
      if (p.front() == '!' || p.front() == '\'' || p.front() == '"') {
        ch.mode = p.front() == '!' ? Channel::kExplicit : p.front() == '\'' ? Channel::kFirst : Channel::kSecond;
        p.remove_prefix(1);
      }
      double v = 0;
      const char* end = p.data() + p.size();
      const auto [q, ec] = std::from_chars(p.data(), end, v);
      const char first = p.empty() ? ' ' : p.front() == '-' && p.size() > 1 ? p[1] : p.front();
      if (ec != std::errc() || !std::isfinite(v) || !(first == '.' || (first >= '0' && first <= '9')))
        return fail("expected a number, got '" + std::string(p.substr(0, std::min<std::size_t>(p.size(), 12))) + "'");
      p.remove_prefix(static_cast<std::size_t>(q - p.data()));
      if (ch.mode == Channel::kExplicit) {
        ch.velocity = point_no == 1 ? 0 : v - ch.value;
        ch.value = v;
      } else {
        if (point_no == 1) return fail("a difference needs a point before it");
        if (ch.mode == Channel::kSecond)
          ch.velocity += v;
        else
          ch.velocity = v;
        ch.value += ch.velocity;
      }
      if (c == x_channel) pt.x = ch.value;
      if (c == y_channel) pt.y = ch.value;
      ++c;
    }
    if (c == 0 && rest.empty()) break;  // "x y," ends the list
    if (c < needed) return fail("has " + std::to_string(c) + " values, needs " + std::to_string(needed));
    out.points.push_back(pt);
  }
  return out;
}

class InkReader {
 public:
  InkReader(const std::string& file, InkSet& out) : file_(file), out_(out) {}

  void run(std::string_view text) {
    XmlElement root;
    int line = 0;
    std::string error;
    if (!parse_xml(text, root, line, error)) return problem(line, error, "");
    if (local_name(root.name) != "ink")
      return problem(root.line, "root element <" + root.name + ">, expected <ink>", "");
    bool found = false;
    find_channels(root, x_channel_, y_channel_, found);
    collect_traces(root);
    for (const Trace& t : traces_) distinct_ += t.points.size();
    budget_ = kRepeatFactor * distinct_ + kRepeatAllowance;
    writer_ = file_;
    for (const XmlElement& c : root.children)
      if (local_name(c.name) == "annotation" && type_of(c) == "writer" && !trimmed(c.text).empty())
        writer_ = std::string(trimmed(c.text));
    const std::size_t before = out_.samples.size() + out_.problems.size();
    group(root);
    if (out_.samples.size() + out_.problems.size() == before)
      problem(root.line, "no traceGroup with an <annotation type=\"truth\">", "");
  }

 private:
  static std::string_view type_of(const XmlElement& e) {
    const std::string* t = e.attribute("type");
    return t ? std::string_view(*t) : std::string_view{};
  }
  static const XmlElement* truth_of(const XmlElement& e) {
    for (const XmlElement& c : e.children)
      if (local_name(c.name) == "annotation" && type_of(c) == "truth") return &c;
    return nullptr;
  }
  static bool has_labelled_group(const XmlElement& e) {
    for (const XmlElement& c : e.children)
      if (local_name(c.name) == "traceGroup" && (truth_of(c) || has_labelled_group(c))) return true;
    return false;
  }

  void collect_traces(const XmlElement& e) {
    for (const XmlElement& c : e.children) {
      if (local_name(c.name) == "trace") {
        traces_.push_back(read_trace(c, x_channel_, y_channel_));
        if (const std::string* id = c.attribute("xml:id") ? c.attribute("xml:id") : c.attribute("id"))
          by_id_.emplace(*id, traces_.size() - 1);
        by_element_.emplace(&c, traces_.size() - 1);
      } else {
        collect_traces(c);
      }
    }
  }

  void group(const XmlElement& g) {
    const XmlElement* truth = truth_of(g);
    if (!truth || has_labelled_group(g)) {
      for (const XmlElement& c : g.children)
        if (local_name(c.name) == "traceGroup") group(c);
      return;
    }
    InkSample s;
    s.label = std::string(trimmed(truth->text));
    s.writer = writer_;
    s.source = file_;
    s.file = file_;
    s.line = g.line;
    // The traces are named first and counted, and points are copied only for a sample within
    // the limits: a traceView costs a few bytes of input however long the trace it names.
    std::vector<std::size_t> refs;
    std::string damage;
    collect_refs(g, refs, damage);
    if (!damage.empty()) return problem(g.line, damage, s.label);
    if (refs.empty()) return problem(g.line, "traceGroup holds no trace", s.label);
    if (refs.size() > kMaxStrokes)
      return problem(g.line, "more than " + std::to_string(kMaxStrokes) + " strokes", s.label);
    std::size_t points = 0;
    for (const std::size_t r : refs) {
      const Trace& t = traces_[r];
      if (!t.damage.empty()) return problem(g.line, "trace of line " + std::to_string(t.line) + ", " + t.damage, s.label);
      points += t.points.size();
    }
    if (points > budget_ - used_)
      return problem(g.line,
                     "its traceViews repeat the file's traces: " + std::to_string(used_ + points) +
                         " points in samples from " + std::to_string(distinct_) + " in traces, above " +
                         std::to_string(kRepeatFactor) + " times as many plus " + std::to_string(kRepeatAllowance),
                     s.label);
    used_ += points;
    s.points.reserve(points);
    for (const std::size_t r : refs) {
      s.points.insert(s.points.end(), traces_[r].points.begin(), traces_[r].points.end());
      s.stroke_end.push_back(static_cast<std::uint32_t>(s.points.size()));
    }
    out_.samples.push_back(std::move(s));
  }

  // The traces of `e` in order, as indices into traces_.
  void collect_refs(const XmlElement& e, std::vector<std::size_t>& refs, std::string& damage) {
    for (const XmlElement& c : e.children) {
      if (!damage.empty()) return;
      const std::string_view n = local_name(c.name);
      if (n == "trace") {
        refs.push_back(by_element_.at(&c));
      } else if (n == "traceView") {
        const std::string* ref = c.attribute("traceDataRef");
        if (!ref) {
          collect_refs(c, refs, damage);
          continue;
        }
        if (c.attribute("from") || c.attribute("to")) {
          damage = "traceView of line " + std::to_string(c.line) + ": from/to ranges are not supported";
          return;
        }
        std::string_view id = *ref;
        if (id.starts_with("#")) id.remove_prefix(1);
        const auto it = by_id_.find(std::string(id));
        if (it == by_id_.end()) {
          damage = "traceView of line " + std::to_string(c.line) + ": no trace with id '" + std::string(id) + "'";
          return;
        }
        refs.push_back(it->second);
      } else if (n == "traceGroup") {
        collect_refs(c, refs, damage);
      }
      // More names than any sample may have strokes: stop counting, the sample is refused.
      if (refs.size() > kMaxStrokes) return;
    }
  }

  void problem(int line, std::string what, std::string label) {
    out_.problems.push_back({file_, line, std::move(what), std::move(label)});
  }

  const std::string& file_;
  InkSet& out_;
  int x_channel_ = 0, y_channel_ = 1;
  std::string writer_;
  std::vector<Trace> traces_;
  std::size_t distinct_ = 0;  // points in all traces
  std::size_t budget_ = 0;    // points all samples together may take
  std::size_t used_ = 0;      // points the samples so far took
  std::unordered_map<std::string, std::size_t> by_id_;
  std::unordered_map<const XmlElement*, std::size_t> by_element_;
};

}  // namespace

void read_inkml(std::string_view text, const std::string& file, InkSet& out) { InkReader(file, out).run(text); }

}  // namespace gesture
