// report.html of gesturetool evaluate: one page that needs nothing else, its pictures (the heat
// maps of report, the contact sheets of render) embedded as data URIs, which also keeps the
// style sheets of the pictures from applying to one another.

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "evalreport.h"

#include "box.h"
#include "datafile.h"
#include "evalcheck.h"
#include "render.h"
#include "xml.h"
#include "report.h"

namespace gesture {

namespace {

constexpr std::size_t kSheetMax = 300;  // misrecognised samples drawn per program
// A sample is drawn with at most this many points (and strokes): beyond what a 100-pixel cell
// shows, long strokes only make the page heavy.
constexpr std::size_t kDrawnPoints = 400;
// A contact sheet holds cells while its SVG stays within this many bytes (before base64).
constexpr std::size_t kSheetBytes = std::size_t{4} << 20;

std::string base64(std::string_view in) {
  static constexpr char k[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < in.size(); i += 3) {
    const unsigned a = static_cast<unsigned char>(in[i]);
    const unsigned b = i + 1 < in.size() ? static_cast<unsigned char>(in[i + 1]) : 0;
    const unsigned c = i + 2 < in.size() ? static_cast<unsigned char>(in[i + 2]) : 0;
    const unsigned v = a << 16 | b << 8 | c;
    out += k[v >> 18 & 63], out += k[v >> 12 & 63];
    out += i + 1 < in.size() ? k[v >> 6 & 63] : '=';
    out += i + 2 < in.size() ? k[v & 63] : '=';
  }
  return out;
}

std::string picture(const std::string& id, const std::string& svg, const std::string& alt) {
  return "<img id=\"" + id + "\" alt=\"" + xml_escaped(alt) + "\" src=\"data:image/svg+xml;base64," + base64(svg) + "\">";
}

// The samples the sheets draw, from the test files the answers name, each read once; of a file
// only the instances asked for are kept. A code's samples are its store slot's last record's, as
// the harness keeps them.
class Samples {
 public:
  void want(const AnswerLine& a) { wanted_[a.file].insert({store_slot(a.code), a.column}); }

  void load() {
    for (const auto& [file, wanted] : wanted_) {
      std::string bytes;
      auto& got = got_[file];
      if (!read_regular_file(file, bytes).empty()) continue;
      Keeper keeper(wanted, got);
      walk(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), keeper);
    }
  }

  const Instance* find(const AnswerLine& a) const {
    const auto f = got_.find(a.file);
    if (f == got_.end()) return nullptr;
    const auto it = f->second.find({store_slot(a.code), a.column});
    return it == f->second.end() ? nullptr : &it->second;
  }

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
  std::map<std::string, std::set<Key>> wanted_;
  std::map<std::string, std::map<Key, Instance>> got_;
};

// The sample as the sheet's cell shows it: of points closer than half a pixel of a 100-pixel cell
// to the last one kept, only the last of a stroke; then at most kDrawnPoints, spread evenly over
// each stroke (its ends kept, so that a sample of more than half as many strokes keeps just
// those), and at most kDrawnPoints strokes.
Instance thinned(const Instance& in) {
  const Box<int> box = box_of(in);
  const double side =
      box.empty ? 1 : std::max({static_cast<double>(box.x1) - box.x0, static_cast<double>(box.y1) - box.y0, 1.0});
  const double near = side / 168;  // 168: twice the 84 pixels inside a cell's insets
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

// More than the bytes a cell of `in` takes on the sheet: its frame and caption, and per stroke its
// line and dot with every point at its longest.
std::size_t cell_bytes(const Instance& in) {
  std::size_t n = 400;
  for (const Stroke& st : in) n += 120 + 16 * st.size();
  return n;
}

std::string guess_text(const AnswerLine& a) {
  return is_no_guess(a.guess[0], a.weight[0]) ? "none" : character(a.guess[0]);
}

// The misrecognised samples, those of the most frequent (class, first guess) pairs first.
std::vector<const AnswerLine*> misrecognised(const std::vector<AnswerLine>& answers) {
  std::map<std::pair<int, std::string>, long long> pairs;
  std::vector<const AnswerLine*> missed;
  for (const AnswerLine& a : answers)
    if (!top1_right(a)) ++pairs[{a.code, guess_text(a)}], missed.push_back(&a);
  std::stable_sort(missed.begin(), missed.end(), [&](const AnswerLine* x, const AnswerLine* y) {
    const std::pair<int, std::string> px{x->code, guess_text(*x)}, py{y->code, guess_text(*y)};
    const long long nx = pairs.at(px), ny = pairs.at(py);
    return nx != ny ? nx > ny : px < py;
  });
  return missed;
}

// Up to kSheetMax of `missed`, thinned, within kSheetBytes.
std::string contact_sheet(const std::string& program, const std::vector<const AnswerLine*>& missed,
                          const Samples& samples) {
  if (missed.empty()) return "";
  std::vector<Instance> drawn;
  std::vector<const AnswerLine*> shown;
  std::size_t bytes = 4096 + program.size();  // the sheet's head and title
  for (const AnswerLine* a : missed) {
    if (drawn.size() == kSheetMax) break;
    const Instance* in = samples.find(*a);
    if (in == nullptr) continue;
    Instance t = thinned(*in);
    if ((bytes += cell_bytes(t)) > kSheetBytes) break;
    drawn.push_back(std::move(t)), shown.push_back(a);
  }
  std::vector<SheetSample> cells;
  for (std::size_t k = 0; k < drawn.size(); ++k)
    cells.push_back({shown[k]->code, "as " + guess_text(*shown[k]), &drawn[k]});
  const std::string title = program + ": " + std::to_string(cells.size()) + " of " + std::to_string(missed.size()) +
                            " misrecognised samples, true character as first guess, most confused pairs first";
  return draw_sheet(title, cells);
}

}  // namespace

void write_report_page(const std::string& dir, const std::string& title, const std::string& tables,
                       const std::string& details,
                       const std::vector<std::string>& programs, const std::vector<std::vector<AnswerLine>>& answers,
                       std::string& error) {
  std::string heat, sheets;
  // The samples to draw first, so that each test file is read once and only they are kept.
  Samples samples;
  std::vector<std::vector<const AnswerLine*>> missed(programs.size());
  for (std::size_t p = 0; p < programs.size(); ++p) {
    missed[p] = misrecognised(answers[p]);
    for (std::size_t k = 0; k < missed[p].size() && k < 2 * kSheetMax; ++k) samples.want(*missed[p][k]);
  }
  samples.load();
  for (std::size_t p = 0; p < programs.size(); ++p) {
    if (answers[p].empty()) continue;
    const std::string& name = programs[p];
    const std::string log = dir + "/" + name + "/answers.tsv", svg = dir + "/" + name + "/confusion.svg";
    std::ostringstream out, err;
    if (report_answers(log, svg, out, err) != 0) {
      // Said by evaluate, under its own prefix.
      error = err.str();
      if (error.starts_with("gesturetool report: ")) error.erase(0, 20);
      while (!error.empty() && error.back() == '\n') error.pop_back();
      return;
    }
    std::vector<std::uint8_t> bytes;
    if (std::string e = read_file(svg, bytes); !e.empty()) {
      error = e;
      return;
    }
    heat += "<figure>" + picture("heat-" + name, std::string(bytes.begin(), bytes.end()), name + ": confusion matrix") +
            "<figcaption>" + xml_escaped(name) + "</figcaption></figure>\n";
    const std::string sheet = contact_sheet(name, missed[p], samples);
    sheets += "<h3>" + xml_escaped(name) + "</h3>\n" +
              (sheet.empty() ? "<p id=\"sheet-" + xml_escaped(name) + "\">No sample misrecognised.</p>\n"
                             : picture("sheet-" + name, sheet, name + ": misrecognised samples") + "\n");
  }
  const std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + xml_escaped(title) +
      ": comparison of the recognizers</title>\n<style>\n"
      "body{font:14px sans-serif;margin:1em 2em}table{border-collapse:collapse;margin-bottom:1em}"
      "td,th{border:1px solid #ccc;padding:2px 6px;text-align:right}td:first-child,th:first-child{text-align:left}"
      "tr.mean{background:#eef}span.err{color:#a00;font-size:12px}img{display:block;max-width:100%}"
      "div.maps{display:flex;flex-wrap:wrap;gap:1em}figure{margin:0}figcaption{text-align:center}\n"
      "</style>\n</head>\n<body>\n<h1>" + xml_escaped(title) + ": comparison of the recognizers</h1>\n"
      "<p id=\"pictures\"></p>\n" + tables + "<h2>Confusion</h2>\n<div class=\"maps\">\n" + heat + "</div>\n" + details +
      "<h2>Misrecognised samples</h2>\n" + sheets +
      "<script>\n"
      "window.addEventListener('load', function () {\n"
      "  var all = document.images.length, bad = 0;\n"
      "  for (var i = 0; i < all; ++i) if (!document.images[i].complete || !document.images[i].naturalWidth) ++bad;\n"
      "  document.getElementById('pictures').textContent = (all - bad) + ' of ' + all + ' pictures drawn';\n"
      "});\n</script>\n</body>\n</html>\n";
  error = write_file(dir + "/report.html", std::span(reinterpret_cast<const std::uint8_t*>(page.data()), page.size()));
}

}  // namespace gesture
