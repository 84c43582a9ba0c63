/*
 * Draws samples of a gesture data file as one SVG sheet, a grid of captioned cells under a title
 * and colour legend. parse_render_args fills the options; render then parses the file, chooses
 * records and columns, limits the number of cells and writes the sheet. draw_sheet makes the same
 * drawing for a caller that already has samples. Both go through Sheet, which must be used in
 * order: constructed with the cell count, begin once, add for each cell, end once.
 */
#include "render.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "box.h"
#include "datafile.h"
#include "options.h"
#include "textscan.h"
#include "xml.h"

namespace gesture {

// Codes 161 to 255 are taken as the Unicode code points of the same number, so 233 becomes "é" in
// UTF-8. The space (32), control codes and 160 would show nothing in a caption, so they and codes
// above 255 become a number such as "#32".
std::string character(int code) {
  if (code >= 33 && code <= 126) return std::string(1, static_cast<char>(code));
  std::string s;
  if (code >= 161 && code <= 255) {
    append_utf8(static_cast<std::uint32_t>(code), s);
    return s;
  }
  s = "#";
  s += std::to_string(code);
  return s;
}

namespace {

constexpr int kCell = 100;        // a cell of the sheet, in pixels
constexpr int kSingleCell = 400;  // the cell when one sample is drawn
constexpr int kInset = 8;         // between a cell's edge and its drawing
constexpr int kCaption = 16;      // the caption line under a cell
constexpr int kTitle = 34;        // the title and colour legend above the grid
constexpr int kMaxColumns = 20;   // cells per row
// Stroke colours by stroke order (1st, 2nd, ...), repeating after the last.
constexpr const char* kColours[] = {"#1f5fbf", "#d62728", "#2ca02c", "#ff7f0e",
                                    "#9467bd", "#8c564b", "#e377c2", "#7f7f7f"};
constexpr int kNumColours = sizeof kColours / sizeof kColours[0];

using Cell = SheetSample;

// Builds the SVG text in svg_. The grid is fixed by the constructor, so add must not be called
// more often than the count given there, or cells fall below the declared height.
class Sheet {
 public:
  // `cells` must be at least 1: with 0, columns_ would be 0 and the row count would divide by it.
  explicit Sheet(std::size_t cells) {
    cell_ = cells == 1 ? kSingleCell : kCell;
    columns_ = static_cast<int>(std::min<std::size_t>(cells, kMaxColumns));
    // Rounds up, so 45 cells in 20 columns give (45 + 19) / 20 = 3 rows.
    rows_ = static_cast<int>((cells + static_cast<std::size_t>(columns_) - 1) / static_cast<std::size_t>(columns_));
  }

  void begin(const std::string& title) {
    // The minimum of 450 leaves room for the legend, whose last text starts at x 292, when the
    // grid is narrower, as with three cells (300).
    const int width = std::max(columns_ * cell_, 450);
    const int height = kTitle + rows_ * (cell_ + kCaption);
    put("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\">\n", width, height,
        width, height);
    svg_ +=
        "<style>text{font:12px sans-serif;text-anchor:middle}rect{fill:#fff;stroke:#ddd}"
        "polyline{fill:none;stroke-width:1.5;stroke-linejoin:round;stroke-linecap:round}"
        "text.e{fill:#999}text.t{text-anchor:start}";
    for (int k = 0; k < kNumColours; ++k)
      put("polyline.s%d{stroke:%s}circle.s%d{fill:%s}", k, kColours[k], k, kColours[k]);
    svg_ += "</style>\n";
    put("<text class=\"t\" x=\"4\" y=\"14\">%s</text>\n", xml_escaped(title).c_str());
    svg_ += "<text class=\"t\" x=\"4\" y=\"28\">strokes in order:</text>\n";
    for (int k = 0; k < kNumColours; ++k) {
      // The eight swatches start at 112 to 266 and are 14 wide, so the last ends at 280, before
      // the text at 292.
      const int x = 112 + 22 * k;
      put("<polyline class=\"s%d\" points=\"%d,24 %d,24\"/><circle class=\"s%d\" cx=\"%d\" cy=\"24\" r=\"2.5\"/>", k, x,
          x + 14, k, x);
    }
    svg_ += "\n<text class=\"t\" x=\"292\" y=\"28\">dot: where a stroke starts</text>\n";
  }

  void add(const Cell& c) {
    // Cells fill row by row: the 45th (n_ = 44) of a full-width sheet is in column 4, row 2, at x
    // 400 and y 34 + 2 * 116 = 266.
    const int x = (n_ % columns_) * cell_, y = kTitle + (n_ / columns_) * (cell_ + kCaption);
    ++n_;
    put("<g><rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\"/>", x, y, cell_, cell_);
    const std::string caption = xml_escaped(character(c.code) + " " + c.note);
    put("<text x=\"%d\" y=\"%d\">%s</text>", x + cell_ / 2, y + cell_ + kCaption - 4, caption.c_str());
    const Instance& in = *c.instance;
    const Box<int> box = box_of(in);
    // With no extent there is nothing to scale, so the cell gets a word instead; the group is
    // closed here because the return skips the closing tag below.
    if (box.empty) {
      put("<text class=\"e\" x=\"%d\" y=\"%d\">empty</text></g>\n", x + cell_ / 2, y + cell_ / 2);
      return;
    }
    const int x0 = box.x0, x1 = box.x1, y0 = box.y0, y1 = box.y1;
    // Fitted to the cell keeping its proportions, centred; y grows down in the data, as in SVG.
    const double inner = cell_ - 2 * kInset;
    // Converted to double before subtracting, so that far-apart coordinates cannot overflow int.
    const double w = static_cast<double>(x1) - x0, h = static_cast<double>(y1) - y0;
    // The floor of 1.0 avoids dividing by zero when all points coincide; such a sample lands in
    // the middle of the cell. In a 100-pixel cell inner is 84, so a 200 by 100 drawing gets scale
    // 0.42, is 42 high and starts 21 below the inset.
    const double scale = inner / std::max({w, h, 1.0});
    const double left = x + kInset + (inner - w * scale) / 2, top = y + kInset + (inner - h * scale) / 2;
    auto px = [&](const Point& p) { return left + (p.x - x0) * scale; };
    auto py = [&](const Point& p) { return top + (p.y - y0) * scale; };
    int k = 0;
    for (const Stroke& st : in) {
      // Counted before the empty check, so an empty stroke still uses up its colour and later
      // strokes keep the colour of their place in the order. The ninth stroke is back at s0.
      const int colour = k++ % kNumColours;
      if (st.empty()) continue;
      if (st.size() > 1) {
        put("<polyline class=\"s%d\" points=\"", colour);
        for (std::size_t i = 0; i < st.size(); ++i) put(i == 0 ? "%.1f,%.1f" : " %.1f,%.1f", px(st[i]), py(st[i]));
        svg_ += "\"/>";
      }
      // Written after the stroke's line so that it lies on top; for a one-point stroke it is the
      // only mark.
      put("<circle class=\"s%d\" cx=\"%.1f\" cy=\"%.1f\" r=\"%.1f\"/>", colour, px(st[0]), py(st[0]),
          cell_ == kSingleCell ? 5.0 : 2.5);
    }
    svg_ += "</g>\n";
  }

  // The reference points into this Sheet and is valid only while the Sheet lives.
  std::string& end() {
    svg_ += "</svg>\n";
    return svg_;
  }

 private:
  // Appends printf-style output to svg_. Arguments pass through C varargs, so they must be ints,
  // doubles or C strings, not std::string. snprintf returns the full length even when it cuts the
  // text, so a result of 512 or more, as a long title can give, is formatted again in a buffer of
  // the exact size. A negative result appends nothing.
  template <typename... A>
  void put(const char* format, A... a) {
    char buf[512];
    const int n = std::snprintf(buf, sizeof buf, format, a...);
    if (n >= static_cast<int>(sizeof buf)) {
      std::vector<char> big(static_cast<std::size_t>(n) + 1);
      std::snprintf(big.data(), big.size(), format, a...);
      svg_.append(big.data(), static_cast<std::size_t>(n));
    } else if (n > 0) {
      svg_.append(buf, static_cast<std::size_t>(n));
    }
  }

  int cell_, columns_, rows_, n_ = 0;
  std::string svg_;
};

// Checking for a leading digit first rejects a sign or blank whatever parse_integer accepts. `v`
// is left alone on failure.
bool parse_column(std::string_view t, int& v) {
  long long n = 0;
  if (t.empty() || t[0] < '0' || t[0] > '9' || !parse_integer(t, n) || n < 1 || n > 32767) return false;
  v = static_cast<int>(n);
  return true;
}

}  // namespace

// Returns "" on success, else the message for the user; `o` may then be partly filled.
std::string parse_render_args(std::span<const std::string_view> args, RenderOptions& o) {
  static constexpr OptionRule kOptions[] = {
      {"-o", OptionRule::kText},
      {"--code", OptionRule::kText},
      {"--columns", OptionRule::kText},
  };
  ParsedArgs parsed;
  if (std::string e = parse_options(args, kOptions, parsed); !e.empty()) return e;
  if (parsed.operands.size() > 1) return "more than one input file";
  if (!parsed.operands.empty()) o.input = parsed.operands[0];
  for (const GivenOption& g : parsed.options) {
    const std::string_view v = g.value;
    if (g.name == "-o") {
      o.output = v;
    } else if (g.name == "--code") {
      std::uint32_t cp = 0;
      long long n = 0;
      // The character reading is tried first, so "5" selects code 53, the digit, and not code 5;
      // only longer text is read as a number.
      if (single_code_point(v, cp) && cp <= 255) {
        o.code = static_cast<int>(cp);
      } else if (v.size() > 1 && v[0] >= '0' && v[0] <= '9' && parse_integer(v, n) && n <= 32767) {
        o.code = static_cast<int>(n);
      } else {
        return "--code: expected one character or a code from 0 to 32767, got '" + std::string(v) + "'";
      }
    } else if (g.name == "--columns") {
      o.columns_given = true;
      const std::size_t dash = v.find('-');
      // A lone N sets both ends, so "3" means 3-3. With a dash both sides must be numbers, which
      // rejects "-5" and "3-".
      const bool ok = dash == std::string_view::npos
                          ? parse_column(v, o.first) && parse_column(v, o.last)
                          : parse_column(v.substr(0, dash), o.first) && parse_column(v.substr(dash + 1), o.last);
      if (!ok || o.last < o.first)
        return "--columns: expected A-B or N, columns from 1 to 32767 and A <= B, got '" + std::string(v) + "'";
    }
  }
  if (o.input.empty()) return "no input file";
  if (o.output.empty()) return "no -o OUT.svg";
  return "";
}

// With no samples the count is raised to 1 to meet Sheet's precondition, giving a title and one
// blank space.
std::string draw_sheet(const std::string& title, std::span<const SheetSample> samples) {
  Sheet sheet(std::max<std::size_t>(samples.size(), 1));
  sheet.begin(title);
  for (const SheetSample& c : samples) sheet.add(c);
  return sheet.end();
}

// Returns 0 when drawn, 1 when nothing matches the choice, and 2 when reading or writing fails or
// the file is damaged. A damaged file still has its parsed samples drawn.
int render(const RenderOptions& o, std::ostream& out, std::ostream& err) {
  std::vector<std::uint8_t> bytes;
  if (const std::string e = read_file(o.input, bytes); !e.empty()) {
    err << "gesturetool render: " << e << "\n";
    return 2;
  }
  // The chosen records and the cells hold pointers into this, so it must stay alive and unchanged
  // until the sheet is drawn.
  const Contents contents = parse(bytes);
  // The chosen records and how many of their columns fall in the range.
  std::vector<std::pair<const Record*, int>> chosen;
  long long samples = 0;
  for (const Record& r : contents.records) {
    if (o.code && r.code != *o.code) continue;
    // Columns are 1-based and inclusive: with 3-10, a record of 5 instances gives 5 - 3 + 1 = 3,
    // and one of 2 gives 0 and is passed over.
    const int n = std::max(0, std::min<int>(o.last, static_cast<int>(r.instances.size())) - o.first + 1);
    if (n > 0) chosen.emplace_back(&r, n), samples += n;
  }
  // Too many for one sheet: every record's first columns, so that every character is seen.
  int per_record = 32767;
  if (samples > kMaxCells && !o.columns_given) {
    // The most columns per record that still fit, short records leaving room to the others.
    auto fits = [&](int per) {
      long long n = 0;
      for (const auto& rec : chosen) n += std::min(rec.second, per);
      return n <= kMaxCells;
    };
    // Binary search for the largest count that fits, which works because the total never falls as
    // `per` grows. mid rounds up so that `lo = mid` always advances. Were the limit 60, records of
    // 2, 50 and 50 would give 29 (2 + 29 + 29). If even one column each is too many, lo stays 1
    // and the loop filling `cells` cuts off the rest.
    int lo = 1, hi = 32767;
    while (lo < hi) {
      const int mid = lo + (hi - lo + 1) / 2;
      if (fits(mid))
        lo = mid;
      else
        hi = mid - 1;
    }
    per_record = lo;
  }
  std::vector<Cell> cells;
  for (const auto& [r, n] : chosen)
    for (int k = 0; k < std::min(n, per_record) && cells.size() < kMaxCells; ++k)
      cells.push_back({r->code, std::to_string(o.first + k), &r->instances[static_cast<std::size_t>(o.first + k - 1)]});
  if (contents.damage)
    err << "gesturetool render: " << o.input << ": " << contents.damage->what << " at byte " << contents.damage->byte << "\n";
  // Damage with nothing drawable has already been reported, so it ends here without the "no
  // sample" message.
  if (cells.empty() && contents.damage) return 2;
  if (cells.empty()) {
    err << "gesturetool render: " << o.input << ": no sample";
    if (o.code) err << " of code " << code_name(*o.code);
    err << " in columns " << o.first << "-" << o.last << "; nothing drawn\n";
    return 1;
  }
  if (samples > static_cast<long long>(cells.size())) {
    err << "gesturetool render: drew " << cells.size() << " of " << samples << " samples (";
    // per_record is below 32767 only when the search above ran; otherwise the cells were simply
    // cut off at the limit, in file order.
    if (per_record < 32767)
      err << "columns 1-" << per_record << " of each record";
    else
      err << "the first " << cells.size();
    err << "); choose fewer with --code and --columns\n";
  }
  Sheet sheet(cells.size());
  sheet.begin(o.input + ": " + std::to_string(cells.size()) + (cells.size() == 1 ? " sample" : " samples"));
  for (const Cell& c : cells) sheet.add(c);
  // Both this and `data` view the text inside `sheet`, which must outlive the write.
  const std::string& svg = sheet.end();
  const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(svg.data()), svg.size());
  if (const std::string e = write_file(o.output, data); !e.empty()) {
    err << "gesturetool render: " << e << "\n";
    return 2;
  }
  out << "wrote " << o.output << ": " << cells.size() << (cells.size() == 1 ? " sample, " : " samples, ") << svg.size()
      << " bytes\n";
  return contents.damage ? 2 : 0;
}

}  // namespace gesture
