#include "evalpage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <tuple>

#include "box.h"
#include "datafile.h"
#include "evalcheck.h"
#include "render.h"
#include "report_page.h"
#include "samples.h"
#include "xml.h"

namespace gesture {

namespace {

// A sample is embedded with at most this many points (and strokes): beyond what a drawing of a
// hundred pixels shows, long strokes only make the page heavy.
constexpr std::size_t kDrawnPoints = 400;
// The side of the box a sample's points are scaled to, in whole units.
constexpr int kGrid = 200;

// Text as a JSON string that may stand inside a <script> block: every non-ASCII character
// (U+2028 and U+2029 too) and '<', '>', '&' as \u escapes, so that no "</script>" or "<!--" can
// appear; a byte that is not part of well-formed UTF-8 becomes U+FFFD.
std::string script_string(std::string_view s) {
  const std::string j = nlohmann::json(std::string(s)).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  std::string out;
  out.reserve(j.size());
  for (const char c : j) out += c == '<' ? "\\u003c" : c == '>' ? "\\u003e" : c == '&' ? "\\u0026" : std::string(1, c);
  return out;
}

std::string guess_name(int guess) { return guess < 0 ? std::string(kNoGuess) : character(guess); }

// The samples of the test files the answers name, each file read once; of a file only the
// instances asked for are kept. A code's samples are its store slot's last record's, as the
// harness keeps them; so are their writers in the file's sample table.
class Samples {
 public:
  void want(const AnswerLine& a) { wanted_[a.file].insert({store_slot(a.code), a.column}); }

  void load() {
    for (const auto& [file, wanted] : wanted_) {
      std::string bytes;
      auto& got = got_[file];
      if (!read_regular_file(file, bytes).empty()) continue;
      const std::span<const std::uint8_t> span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
      Keeper keeper(wanted, got);
      walk(span, keeper);
      load_writers(file, span);
    }
  }

  const Instance* find(const AnswerLine& a) const {
    const auto f = got_.find(a.file);
    if (f == got_.end()) return nullptr;
    const auto it = f->second.find({store_slot(a.code), a.column});
    return it == f->second.end() ? nullptr : &it->second;
  }

  // The writer of the sample as its table spells it; nullptr when not known.
  const std::string* writer(const AnswerLine& a) const {
    const auto f = writers_.find(a.file);
    if (f == writers_.end()) return nullptr;
    const auto it = f->second.find({store_slot(a.code), a.column});
    return it == f->second.end() ? nullptr : &it->second;
  }

  // Why the writers of some test file are not shown; "" when they all are.
  const std::string& note() const { return note_; }

 private:
  using Key = std::pair<int, int>;  // store slot, column
  class Keeper : public Visitor {
   public:
    Keeper(const std::set<Key>& wanted, std::map<Key, Instance>& got) : wanted_(wanted), got_(got) {}
    void record(std::size_t, int code, int) override {
      slot_ = store_slot(code), current_ = nullptr;
      // A later record of the slot replaces what an earlier one gave.
      got_.erase(got_.lower_bound({slot_, 0}), got_.lower_bound({slot_ + 1, 0}));
    }
    void instance(int column, int) override {
      current_ = wanted_.count({slot_, column}) ? &(got_[{slot_, column}] = Instance()) : nullptr;
    }
    void stroke(int, int num_pts, std::span<const Point> stored) override {
      if (current_ != nullptr) current_->emplace_back(num_pts == 0 ? Stroke() : Stroke(stored.begin(), stored.end()));
    }

   private:
    const std::set<Key>& wanted_;
    std::map<Key, Instance>& got_;
    int slot_ = 0;
    Instance* current_ = nullptr;
  };

  void load_writers(const std::string& file, std::span<const std::uint8_t> bytes) {
    SampleTable table;
    std::string why;
    const TableState state = read_sample_table(file, record_shapes(bytes), table, why);
    if (state == TableState::kUnusable && note_.empty()) note_ = "writers not shown: " + why;
    if (state != TableState::kMatches) return;
    auto& w = writers_[file];
    // The rows run record by record, each record's columns from 1 up: column 1 starts a record,
    // which replaces what its slot held.
    for (const SampleTable::Row& r : table.rows) {
      const int slot = store_slot(r.code);
      if (r.column == 1) w.erase(w.lower_bound({slot, 0}), w.lower_bound({slot + 1, 0}));
      w[{slot, r.column}] = table.writers[r.writer];
    }
  }

  std::map<std::string, std::set<Key>> wanted_;
  std::map<std::string, std::map<Key, Instance>> got_;
  std::map<std::string, std::map<Key, std::string>> writers_;
  std::string note_;
};

// The sample as the page draws it: of points closer than 1/168 of its box's side to the last one
// kept, only the last of a stroke; then at most kDrawnPoints, spread evenly over each stroke (its
// ends kept, so that a sample of more than half as many strokes keeps just those), and at most
// kDrawnPoints strokes.
Instance thinned(const Instance& in) {
  const Box<int> box = box_of(in);
  const double side =
      box.empty ? 1 : std::max({static_cast<double>(box.x1) - box.x0, static_cast<double>(box.y1) - box.y0, 1.0});
  const double near = side / 168;
  Instance out;
  std::size_t total = 0;
  for (const Stroke& st : in) {
    if (out.size() == kDrawnPoints) break;
    Stroke& t = out.emplace_back();
    for (std::size_t i = 0; i < st.size(); ++i) {
      const bool keep = t.empty() || i + 1 == st.size() || std::abs(st[i].x - t.back().x) > near ||
                        std::abs(st[i].y - t.back().y) > near;
      if (keep) t.push_back(st[i]);
    }
    total += t.size();
  }
  if (total <= kDrawnPoints) return out;
  for (Stroke& t : out) {
    const std::size_t n = t.size(), m = std::min(n, std::max<std::size_t>(n > 1 ? 2 : 1, n * kDrawnPoints / total));
    if (m == n) continue;
    Stroke e;
    for (std::size_t k = 0; k < m; ++k) e.push_back(t[m == 1 ? 0 : k * (n - 1) / (m - 1)]);
    t = std::move(e);
  }
  return out;
}

// The strokes as JSON arrays of x, y pairs, scaled (proportions kept) so that the longer side of the
// box spans kGrid units from 0; a point that rounds onto the one before it is left out, and an
// empty stroke stays an empty array.
void append_strokes(std::string& s, const Instance& in) {
  const Box<int> box = box_of(in);
  const double side =
      box.empty ? 1 : std::max({static_cast<double>(box.x1) - box.x0, static_cast<double>(box.y1) - box.y0, 1.0});
  const double scale = kGrid / side;
  s += '[';
  for (std::size_t k = 0; k < in.size(); ++k) {
    s += k ? ",[" : "[";
    long px = -1, py = -1;
    bool first = true;
    for (const Point& p : in[k]) {
      const long x = std::lround((p.x - box.x0) * scale), y = std::lround((p.y - box.y0) * scale);
      if (!first && x == px && y == py) continue;
      s += (first ? "" : ",") + std::to_string(x) + "," + std::to_string(y);
      px = x, py = y, first = false;
    }
    s += ']';
  }
  s += ']';
}

// The colour of a row share from 0 to 1: white to dark blue through four steps.
std::string ramp(double share) {
  static constexpr int kStops[][3] = {{247, 251, 255}, {198, 219, 239}, {107, 174, 214}, {33, 113, 181}, {8, 48, 107}};
  const double at = std::clamp(share, 0.0, 1.0) * 4;
  const int k = std::min(3, static_cast<int>(at));
  const double f = at - k;
  char b[8];
  int c[3];
  for (int i = 0; i < 3; ++i) c[i] = static_cast<int>(std::lround(kStops[k][i] + f * (kStops[k + 1][i] - kStops[k][i])));
  std::snprintf(b, sizeof b, "#%02x%02x%02x", c[0] & 255, c[1] & 255, c[2] & 255);
  return b;
}

// Pixels a label of `n` characters takes at the heat map's 11-pixel font.
int label_width(std::size_t n) { return static_cast<int>(n) * 7 + 6; }

}  // namespace

std::string heat_map_svg(const std::string& name, std::size_t program, const std::vector<AnswerLine>& answers) {
  std::map<std::pair<int, int>, long long> counts;
  std::map<int, long long> rows;
  std::set<int> columns;
  for (const AnswerLine& a : answers) {
    const int g = first_guess(a);
    ++counts[{a.code, g}], ++rows[a.code];
    columns.insert(a.code), columns.insert(g);
  }
  // No guess last, after the codes.
  std::vector<int> cols(columns.begin(), columns.end());
  if (!cols.empty() && cols.front() == -1) cols.erase(cols.begin()), cols.push_back(-1);
  const int n = static_cast<int>(cols.size());
  const int cell = std::clamp(640 / std::max(n, 1), 16, 36);
  std::size_t row_label = 1;
  for (const auto& [code, total] : rows) row_label = std::max(row_label, character(code).size());
  // A column label wider than its cell stands on end.
  int top = 20;
  for (const int c : cols)
    if (const int w = label_width(guess_name(c).size()); w > cell) top = std::max(top, w + 6);
  const int left = label_width(row_label) + 4;
  const int width = left + n * cell + 2, height = top + static_cast<int>(rows.size()) * cell + 2;
  std::string s = "<svg class=\"heat\" id=\"heat-" + xml_escaped(name) + "\" data-program=\"" + std::to_string(program) +
                  "\" width=\"" + std::to_string(width) + "\" height=\"" +
                  std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) + " " + std::to_string(height) +
                  "\" role=\"group\" aria-label=\"" + xml_escaped(name) + ": confusion matrix\">\n";
  s += "<rect class=\"bg\" x=\"" + std::to_string(left) + "\" y=\"" + std::to_string(top) + "\" width=\"" +
       std::to_string(n * cell) + "\" height=\"" + std::to_string(static_cast<int>(rows.size()) * cell) + "\"/>\n";
  for (int k = 0; k < n; ++k) {
    const int x = left + k * cell + cell / 2;
    const std::string text = guess_name(cols[static_cast<std::size_t>(k)]), label = xml_escaped(text);
    if (label_width(text.size()) > cell)
      s += "<text class=\"col\" transform=\"translate(" + std::to_string(x + 4) + "," + std::to_string(top - 4) +
           ") rotate(-90)\">" + label + "</text>\n";
    else
      s += "<text class=\"col\" x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(top - 5) +
           "\" text-anchor=\"middle\">" + label + "</text>\n";
  }
  int r = 0;
  bool any_cell = false;  // the first cell is the map's one stop for Tab; the arrows go on from it
  for (const auto& [code, total] : rows) {
    const int y = top + r++ * cell;
    s += "<text class=\"row\" x=\"" + std::to_string(left - 4) + "\" y=\"" + std::to_string(y + cell / 2 + 4) +
         "\" text-anchor=\"end\">" + xml_escaped(character(code)) + "</text>\n";
    for (int k = 0; k < n; ++k) {
      const int g = cols[static_cast<std::size_t>(k)];
      const auto it = counts.find({code, g});
      if (it == counts.end()) continue;
      const long long count = it->second;
      const double share = static_cast<double>(count) / static_cast<double>(total);
      char pct[32];
      std::snprintf(pct, sizeof pct, "%.1f%%", 100 * share);
      const std::string what = "true " + character(code) + ", first guess " + guess_name(g) + ": " +
                               std::to_string(count) + " of " + std::to_string(total) + " (" + pct + ")";
      const int x = left + k * cell;
      const bool first_cell = !any_cell;
      any_cell = true;
      s += "<rect class=\"cell" + std::string(g == code ? " diag" : "") + "\" x=\"" + std::to_string(x) + "\" y=\"" +
           std::to_string(y) + "\" width=\"" + std::to_string(cell) + "\" height=\"" + std::to_string(cell) +
           "\" fill=\"" + ramp(share) + "\" data-t=\"" + std::to_string(code) + "\" data-g=\"" + std::to_string(g) +
           "\" tabindex=\"" + (first_cell ? "0" : "-1") + "\" role=\"button\" aria-label=\"" + xml_escaped(what) + "\"><title>" + xml_escaped(what) +
           "</title></rect>\n";
      const std::string digits = std::to_string(count);
      if (label_width(digits.size()) <= cell + 2)
        s += "<text class=\"n" + std::string(share > 0.45 ? " dark" : "") + "\" x=\"" + std::to_string(x + cell / 2) +
             "\" y=\"" + std::to_string(y + cell / 2 + 4) + "\" text-anchor=\"middle\">" + digits + "</text>\n";
    }
  }
  return s + "</svg>";
}

std::string heat_scale_svg() {
  std::string s =
      "<svg class=\"scale\" width=\"280\" height=\"34\" viewBox=\"0 0 280 34\" "
      "role=\"img\" aria-label=\"colour scale: share of the row's samples, 0% to 100%\">\n<defs><linearGradient "
      "id=\"heat-ramp\">";
  for (int k = 0; k <= 4; ++k)
    s += "<stop offset=\"" + std::to_string(25 * k) + "%\" stop-color=\"" + ramp(k / 4.0) + "\"/>";
  s += "</linearGradient></defs>\n<rect x=\"10\" y=\"2\" width=\"240\" height=\"14\" fill=\"url(#heat-ramp)\" "
       "stroke=\"#999\"/>\n";
  for (int k = 0; k <= 4; ++k)
    s += "<text x=\"" + std::to_string(10 + 60 * k) + "\" y=\"30\" text-anchor=\"middle\">" + std::to_string(25 * k) +
         "%</text>";
  return s + "\n</svg>";
}

std::string page_data_json(const std::vector<std::string>& programs, const std::vector<std::vector<AnswerLine>>& answers,
                           std::string& note) {
  // Every sample some program answered, once, in the order first met: (file, code, column).
  using Key = std::tuple<std::string, int, int>;
  std::map<Key, std::size_t> index;
  std::vector<const AnswerLine*> first;
  Samples samples;
  for (const auto& list : answers)
    for (const AnswerLine& a : list)
      if (index.try_emplace({a.file, a.code, a.column}, first.size()).second) first.push_back(&a), samples.want(a);
  samples.load();
  note = samples.note();
  std::map<std::string, std::size_t> files, writers;
  std::set<int> codes = {-1};
  std::string s = "{\"samples\":[";
  for (std::size_t i = 0; i < first.size(); ++i) {
    const AnswerLine& a = *first[i];
    const std::size_t f = files.try_emplace(a.file, files.size()).first->second;
    const std::string* w = samples.writer(a);
    const std::string wi = w == nullptr ? "-1" : std::to_string(writers.try_emplace(*w, writers.size()).first->second);
    codes.insert(a.code);
    s += (i ? ",[" : "[") + std::to_string(f) + "," + std::to_string(a.code) + "," + std::to_string(a.column) + "," +
         wi + ",";
    if (const Instance* in = samples.find(a); in != nullptr)
      append_strokes(s, thinned(*in));
    else
      s += "null";
    s += ']';
  }
  s += "],\n\"guesses\":[";
  for (std::size_t p = 0; p < programs.size(); ++p) {
    std::vector<int> g(first.size(), -2);  // -2: not answered by this program
    for (const AnswerLine& a : answers[p]) g[index.at({a.file, a.code, a.column})] = first_guess(a), codes.insert(first_guess(a));
    s += p ? ",[" : "[";
    for (std::size_t i = 0; i < g.size(); ++i) s += (i ? "," : "") + std::to_string(g[i]);
    s += ']';
  }
  // Each program's sheet: its misrecognised samples by confusion, the most frequent first, then by
  // code and guess; kPerPair of each, kSheetCells in all; what is left out counted.
  s += "],\n\"sheets\":[";
  for (std::size_t p = 0; p < programs.size(); ++p) {
    std::map<std::pair<int, int>, std::vector<std::size_t>> by_pair;
    for (const AnswerLine& a : answers[p])
      if (!top1_right(a)) by_pair[{a.code, first_guess(a)}].push_back(index.at({a.file, a.code, a.column}));
    std::vector<std::pair<std::pair<int, int>, const std::vector<std::size_t>*>> order;
    for (const auto& [pair, list] : by_pair) order.push_back({pair, &list});
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& x, const auto& y) { return x.second->size() > y.second->size(); });
    std::size_t cells = 0, more_pairs = 0, more_samples = 0;
    std::string pairs;
    for (const auto& [pair, list] : order) {
      if (cells == kSheetCells) {
        ++more_pairs, more_samples += list->size();
        continue;
      }
      const std::size_t shown = std::min({list->size(), kPerPair, kSheetCells - cells});
      cells += shown;
      pairs += (pairs.empty() ? "[" : ",[") + std::to_string(pair.first) + "," + std::to_string(pair.second) + "," +
               std::to_string(list->size()) + ",[";
      for (std::size_t k = 0; k < shown; ++k) pairs += (k ? "," : "") + std::to_string((*list)[k]);
      pairs += "]]";
    }
    s += std::string(p ? "," : "") + "{\"pairs\":[" + pairs + "],\"more_pairs\":" + std::to_string(more_pairs) +
         ",\"more_samples\":" + std::to_string(more_samples) + "}";
  }
  auto strings = [&](const std::map<std::string, std::size_t>& m) {
    std::vector<const std::string*> v(m.size());
    for (const auto& [text, k] : m) v[k] = &text;
    std::string out = "[";
    for (std::size_t k = 0; k < v.size(); ++k) out += (k ? "," : "") + script_string(*v[k]);
    return out + "]";
  };
  s += "],\n\"programs\":[";
  for (std::size_t p = 0; p < programs.size(); ++p) s += (p ? "," : "") + script_string(programs[p]);
  s += "],\n\"files\":" + strings(files) + ",\n\"writers\":" + strings(writers) + ",\n\"chars\":{";
  bool any = false;
  for (const int c : codes) {
    s += (any ? ",\"" : "\"") + std::to_string(c) + "\":" + script_string(guess_name(c));
    any = true;
  }
  return s + "}}";
}

std::string_view page_script() {
  for (const report_page::File& f : report_page::kFiles)
    if (f.name == "report.js") return f.bytes;
  return {};
}

std::string_view page_style() {
  for (const report_page::File& f : report_page::kFiles)
    if (f.name == "report.css") return f.bytes;
  return {};
}

}  // namespace gesture
