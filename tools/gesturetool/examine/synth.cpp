#include "synth.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "outputs.h"
#include "samples.h"
#include "splitmix64.h"

namespace gesture {
namespace {

// Shapes in a box with y growing upward, as they are easiest to write down: baseline at 0, capitals
// and ascenders reach 1, lower case x-height is .55, descenders go to -.4. draw() turns them over,
// since data files have y growing downward, down the page.
// Path: "M x y" starts, "L x y" draws a line, "A cx cy rx ry from to" an elliptic arc in degrees
// (counterclockwise when to > from), joined to the pen by a line. '|' separates strokes in writing
// order; each string is one way writers form the character.
struct Glyph {
  char code;
  std::vector<std::string_view> variants;
};

const Glyph kGlyphs[] = {
    {'/', {"M .85 1 L .15 0", "M .15 0 L .85 1"}},
    {'0', {"A .5 .5 .45 .5 90 450", "A .5 .5 .45 .5 90 -270"}},
    {'1', {"M .5 1 L .5 0", "M .25 .75 L .55 1 L .55 0", "M .25 .75 L .55 1 L .55 0 | M .25 0 L .85 0"}},
    {'2', {"A .5 .72 .42 .28 160 -30 L .05 0 L .95 0"}},
    {'3', {"A .45 .76 .4 .24 150 -90 A .45 .27 .45 .27 90 -150"}},
    {'4',
     {"M .6 1 L .05 .35 L .95 .35 | M .72 .75 L .72 0", "M .72 0 L .72 1 L .05 .35 L .95 .35",
      "M .15 1 L .1 .4 L .95 .4 | M .72 1 L .72 0"}},
    {'5',
     {"M .2 1 L .15 .58 A .5 .32 .4 .32 140 -150 | M .2 1 L .85 1",
      "M .85 1 L .2 1 L .15 .58 A .5 .32 .4 .32 140 -150"}},
    {'6', {"A .55 .45 .45 .55 75 180 A .5 .3 .42 .3 180 520"}},
    {'7', {"M .05 1 L .95 1 L .35 0", "M .05 1 L .95 1 L .35 0 | M .3 .5 L .8 .5"}},
    {'8', {"A .5 .77 .33 .23 30 270 A .5 .27 .42 .27 90 -270 A .5 .77 .33 .23 270 390"}},
    {'9', {"A .5 .72 .4 .28 0 360 L .85 0", "A .5 .72 .4 .28 0 360 | M .9 .75 L .85 0"}},
    {'@', {"A .55 .5 .2 .2 20 380 L .78 .3 A .5 .5 .48 .48 -20 300"}},
    {'A', {"M .05 0 L .5 1 L .95 0 | M .25 .4 L .75 .4", "M .5 1 L .05 0 | M .5 1 L .95 0 | M .25 .4 L .75 .4"}},
    {'B',
     {"M .1 1 L .1 0 | M .1 1 L .55 1 A .55 .76 .3 .24 90 -90 A .6 .26 .35 .26 90 -90 L .1 0",
      "M .1 0 L .1 1 L .55 1 A .55 .76 .3 .24 90 -90 A .6 .26 .35 .26 90 -90 L .1 0"}},
    {'C', {"A .55 .5 .45 .5 60 300"}},
    {'D',
     {"M .1 1 L .1 0 | M .1 1 L .4 1 A .4 .5 .5 .5 90 -90 L .1 0", "M .1 0 L .1 1 L .4 1 A .4 .5 .5 .5 90 -90 L .1 0"}},
    {'E',
     {"M .1 1 L .1 0 | M .1 1 L .9 1 | M .1 .5 L .7 .5 | M .1 0 L .9 0",
      "M .9 1 L .1 1 L .1 0 L .9 0 | M .1 .5 L .7 .5", "M .1 1 L .1 0 L .9 0 | M .1 1 L .9 1 | M .1 .5 L .7 .5"}},
    {'F', {"M .1 0 L .1 1 L .9 1 | M .1 .5 L .7 .5", "M .1 1 L .1 0 | M .1 1 L .9 1 | M .1 .5 L .7 .5"}},
    {'G', {"A .55 .5 .45 .5 60 350 L .98 .45 L .6 .45", "A .55 .5 .45 .5 60 350 | M .6 .45 L .98 .45 L .98 0"}},
    {'H', {"M .1 1 L .1 0 | M .9 1 L .9 0 | M .1 .5 L .9 .5", "M .1 1 L .1 0 | M .1 .5 L .9 .5 | M .9 1 L .9 0"}},
    {'I', {"M .5 1 L .5 0", "M .5 1 L .5 0 | M .2 1 L .8 1 | M .2 0 L .8 0"}},
    {'J', {"M .75 1 L .75 .25 A .45 .25 .3 .25 0 -180", "M .75 1 L .75 .25 A .45 .25 .3 .25 0 -180 | M .4 1 L 1 1"}},
    {'K', {"M .1 1 L .1 0 | M .85 1 L .1 .45 L .9 0", "M .1 1 L .1 0 | M .85 1 L .15 .45 | M .35 .55 L .9 0"}},
    {'L', {"M .1 1 L .1 0 L .85 0"}},
    {'M', {"M .05 0 L .1 1 L .5 .35 L .9 1 L .95 0", "M .1 1 L .05 0 | M .1 1 L .5 .35 L .9 1 L .95 0"}},
    {'N', {"M .1 0 L .1 1 L .9 0 L .9 1", "M .1 1 L .1 0 | M .1 1 L .9 0 L .9 1"}},
    {'O', {"A .5 .5 .45 .5 90 450", "A .5 .5 .45 .5 90 -270"}},
    {'P',
     {"M .1 0 L .1 1 L .55 1 A .55 .75 .35 .25 90 -90 L .1 .5",
      "M .1 1 L .1 0 | M .1 1 L .55 1 A .55 .75 .35 .25 90 -90 L .1 .5"}},
    {'Q', {"A .5 .5 .45 .5 90 450 | M .55 .3 L .95 -.05"}},
    {'R',
     {"M .1 0 L .1 1 L .55 1 A .55 .75 .35 .25 90 -90 L .1 .5 L .9 0",
      "M .1 1 L .1 0 | M .1 1 L .55 1 A .55 .75 .35 .25 90 -90 L .1 .5 L .9 0"}},
    {'S', {"A .5 .75 .4 .25 30 270 A .5 .25 .42 .25 90 -150"}},
    {'T', {"M .05 1 L .95 1 | M .5 1 L .5 0", "M .5 1 L .5 0 | M .05 1 L .95 1"}},
    {'U', {"M .1 1 L .1 .35 A .5 .35 .4 .35 180 360 L .9 1"}},
    {'V', {"M .05 1 L .5 0 L .95 1", "M .05 1 L .5 0 | M .5 0 L .95 1"}},
    {'W', {"M 0 1 L .25 0 L .5 .7 L .75 0 L 1 1"}},
    {'X', {"M .1 1 L .9 0 | M .9 1 L .1 0", "M .9 1 L .1 0 | M .1 1 L .9 0"}},
    {'Y', {"M .1 1 L .5 .5 L .9 1 | M .5 .5 L .5 0", "M .1 1 L .5 .5 | M .9 1 L .5 .5 L .5 0"}},
    {'Z', {"M .1 1 L .9 1 L .1 0 L .9 0", "M .1 1 L .9 1 L .1 0 L .9 0 | M .3 .5 L .7 .5"}},
    {'^', {"M .1 .5 L .5 1 L .9 .5"}},
    {'_', {"M 0 0 L 1 0"}},
    {'`', {"M .25 1 L .65 .6"}},
    {'a', {"A .45 .28 .34 .28 20 380 L .79 .56 L .79 0", "A .45 .28 .34 .28 20 380 | M .79 .56 L .79 0"}},
    {'b', {"M .15 1 L .15 0 L .15 .35 A .5 .27 .35 .27 160 -180"}},
    {'c', {"A .5 .28 .4 .28 50 310"}},
    {'d', {"A .48 .27 .34 .27 20 380 L .82 1 L .82 0", "A .48 .27 .34 .27 20 380 | M .82 1 L .82 0"}},
    {'e', {"M .12 .3 L .88 .3 A .5 .28 .38 .28 10 320"}},
    {'f', {"A .65 .85 .25 .15 30 180 L .4 0 | M .15 .55 L .75 .55"}},
    {'g', {"A .45 .28 .35 .28 20 380 L .8 .56 L .8 -.2 A .45 -.2 .35 .2 0 -160"}},
    {'h', {"M .15 1 L .15 0 L .15 .3 A .5 .3 .35 .25 170 0 L .85 0"}},
    {'i', {"M .5 .55 L .5 0 | A .5 .8 .04 .04 0 360"}},
    {'j', {"M .55 .55 L .55 -.2 A .3 -.2 .25 .2 0 -170 | A .55 .8 .04 .04 0 360"}},
    {'k',
     {"M .15 1 L .15 0 | M .75 .55 L .15 .25 L .8 0", "M .15 1 L .15 0 | M .75 .55 L .2 .25 | M .35 .32 L .8 0",
      "M .15 1 L .15 0 L .2 .25 L .75 .55 L .35 .3 L .85 0"}},
    {'l', {"M .5 1 L .5 0", "M .45 1 L .45 .1 A .6 .1 .15 .1 180 360"}},
    {'m', {"M .1 .55 L .1 0 L .1 .35 A .3 .35 .2 .2 180 0 L .5 0 L .5 .35 A .7 .35 .2 .2 180 0 L .9 0"}},
    {'n',
     {"M .15 .55 L .15 0 L .15 .3 A .5 .3 .35 .25 170 0 L .85 0",
      "M .15 .55 L .15 0 | M .15 .3 A .5 .3 .35 .25 170 0 L .85 0"}},
};

struct Op {
  char kind;    // 'M', 'L' or 'A'
  double v[6];  // x y, or cx cy rx ry from to
};
using PathStroke = std::vector<Op>;

std::vector<PathStroke> parse_variant(std::string_view text) {
  std::vector<PathStroke> strokes(1);
  std::istringstream in{std::string(text)};
  std::string tok;
  while (in >> tok) {
    if (tok == "|") {
      strokes.emplace_back();
      continue;
    }
    Op op{tok[0], {}};
    const int n = op.kind == 'A' ? 6 : 2;
    if (tok.size() != 1 || (op.kind != 'M' && op.kind != 'L' && op.kind != 'A'))
      throw std::logic_error("bad glyph path: " + std::string(text));
    for (int i = 0; i < n; ++i)
      if (!(in >> op.v[i])) throw std::logic_error("bad glyph path: " + std::string(text));
    strokes.back().push_back(op);
  }
  return strokes;
}

// splitmix64 underneath, so the bytes depend on nothing but the seed.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : gen_(seed) {}
  std::uint64_t next() { return gen_.next(); }
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  double uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }
  // Sum of four uniforms scaled to unit variance: bell-shaped without a log or sqrt.
  double normal() { return (uniform() + uniform() + uniform() + uniform() - 2.0) * 1.7320508075688772; }
  std::size_t index(std::size_t n) { return static_cast<std::size_t>(next() % n); }

 private:
  SplitMix64 gen_;
};

std::uint64_t mix(std::uint64_t a, std::uint64_t b) { return Rng(a ^ (b * 0xd1b54a32d192ed03ULL)).next(); }

constexpr double kPi = 3.14159265358979323846;

// Own sine from basic arithmetic: library sin may differ by an ulp between versions.
double sine(double x) {
  x = x - 2.0 * kPi * std::floor(x / (2.0 * kPi) + 0.5);  // to [-pi, pi]
  if (x > kPi / 2) x = kPi - x;
  if (x < -kPi / 2) x = -kPi - x;
  const double x2 = x * x;
  double term = x, sum = x;
  for (int k = 1; k <= 8; ++k) {
    term = -term * x2 / ((2.0 * k) * (2.0 * k + 1.0));
    sum += term;
  }
  return sum;
}
double cosine(double x) { return sine(x + kPi / 2); }
double deg(double d) { return d * kPi / 180.0; }

struct P {
  double x, y;
};

// A writer's habits, the same for every character that writer draws.
struct Style {
  double height;   // tablet units for the box height 1
  double breadth;  // width relative to height
  double slant;    // x shift per unit of height
  double spacing;  // mean distance between sampled points
  double slowing;  // how much the pen slows at stroke ends, 0..1
};

Style writer_style(std::uint64_t seed, int writer) {
  Rng r(mix(seed, static_cast<std::uint64_t>(writer) + 1));
  Style s;
  s.height = r.uniform(200, 500);
  s.breadth = r.uniform(0.6, 1.1);
  s.slant = r.uniform(-0.15, 0.35);
  s.spacing = r.uniform(8, 20);
  s.slowing = r.uniform(0.2, 0.7);
  return s;
}

// The stroke as a dense polyline in box units, with this instance's wobble of the path's numbers.
std::vector<P> trace(const PathStroke& stroke, Rng& r) {
  constexpr double kWobble = 0.03;
  std::vector<P> out;
  for (const Op& op : stroke) {
    if (op.kind != 'A') {
      out.push_back({op.v[0] + kWobble * r.normal(), op.v[1] + kWobble * r.normal()});
      continue;
    }
    const double cx = op.v[0] + kWobble * r.normal(), cy = op.v[1] + kWobble * r.normal();
    const double rx = op.v[2] * (1 + 0.06 * r.normal()), ry = op.v[3] * (1 + 0.06 * r.normal());
    const double from = op.v[4] + 5 * r.normal(), to = op.v[5] + 5 * r.normal();
    const int steps = std::max(2, static_cast<int>(std::fabs(to - from) / 4));
    for (int k = 0; k <= steps; ++k) {
      const double a = deg(from + (to - from) * k / steps);
      out.push_back({cx + rx * cosine(a), cy + ry * sine(a)});
    }
  }
  return out;
}

// Samples the polyline as a tablet does: denser where the pen is slow, at the ends of the stroke.
Stroke sample(const std::vector<P>& line, const Style& style, Rng& r) {
  std::vector<double> at(line.size(), 0.0);  // arc length at each vertex
  for (std::size_t i = 1; i < line.size(); ++i) {
    const double dx = line[i].x - line[i - 1].x, dy = line[i].y - line[i - 1].y;
    at[i] = at[i - 1] + std::sqrt(dx * dx + dy * dy);
  }
  const double length = at.back();
  const double spacing = style.spacing * (1 + 0.15 * r.normal());
  const int n = std::clamp(static_cast<int>(length / std::max(spacing, 3.0)), 10, 80);
  Stroke out;
  std::size_t seg = 1;
  for (int k = 0; k < n; ++k) {
    const double u = static_cast<double>(k) / (n - 1);
    const double s = length * (u - style.slowing * sine(2 * kPi * u) / (2 * kPi));
    while (seg + 1 < line.size() && at[seg] < s) ++seg;
    P p = line.empty() ? P{0, 0} : line[0];
    if (line.size() > 1) {
      const double span = at[seg] - at[seg - 1];
      const double t = span > 0 ? std::clamp((s - at[seg - 1]) / span, 0.0, 1.0) : 0.0;
      p = {line[seg - 1].x + t * (line[seg].x - line[seg - 1].x),
           line[seg - 1].y + t * (line[seg].y - line[seg - 1].y)};
    }
    // Tablet noise of about a unit.
    out.push_back({static_cast<int>(std::floor(p.x + 0.7 * r.normal() + 0.5)),
                   static_cast<int>(std::floor(p.y + 0.7 * r.normal() + 0.5))});
  }
  return out;
}

// y down the page: the box turned over, and kept in the same span of the writing area.
constexpr double kTurnOver = 4400;

Instance draw(const Glyph& glyph, const Style& style, Rng& r) {
  const auto strokes = parse_variant(glyph.variants[r.index(glyph.variants.size())]);
  const double h = style.height * (1 + 0.08 * r.normal());
  const double w = h * style.breadth * (1 + 0.08 * r.normal());
  const double slant = style.slant + 0.05 * r.normal();
  const double turn = 0.04 * r.normal();
  const double ox = r.uniform(1000, 3000), oy = r.uniform(1000, 3000);
  const double c = cosine(turn), s = sine(turn);
  Instance inst;
  for (const PathStroke& ps : strokes) {
    std::vector<P> line = trace(ps, r);
    for (P& p : line) {
      const double x = w * p.x + slant * h * p.y, y = h * p.y;
      p = {ox + c * x - s * y, kTurnOver - (oy + s * x + c * y)};
    }
    inst.push_back(sample(line, style, r));
  }
  return inst;
}

}  // namespace

std::vector<int> synth_codes() {
  std::vector<int> codes;
  for (const Glyph& g : kGlyphs) codes.push_back(g.code);
  return codes;
}

std::vector<Record> synthesize(int writers, std::uint64_t seed) {
  std::vector<Record> records;
  synthesize_each(writers, seed, [&](Record&& rec) {
    records.push_back(std::move(rec));
    return true;
  });
  return records;
}

void synthesize_each(int writers, std::uint64_t seed, const std::function<bool(Record&&)>& take) {
  std::vector<Style> styles;
  for (int w = 0; w < writers; ++w) styles.push_back(writer_style(seed, w));
  for (const Glyph& g : kGlyphs) {
    Record rec{g.code, {}};
    for (int w = 0; w < writers; ++w) {
      Rng r(mix(mix(seed, static_cast<std::uint64_t>(w) + 1), static_cast<std::uint64_t>(g.code)));
      rec.instances.push_back(draw(g, styles[static_cast<std::size_t>(w)], r));
    }
    if (!take(std::move(rec))) return;
  }
}

int write_synth(const std::string& out, int writers, std::uint64_t seed, std::string_view classes, std::ostream& text,
                std::ostream& err) {
  auto kept = [&](int code) { return classes.empty() || classes.find(static_cast<char>(code)) != std::string_view::npos; };
  // The sample table beside the file names writer Wn for column n; a device or pipe gets none.
  const bool with_table = !is_device_or_pipe(out);
  const std::string table_path = sample_table_path(out);
  // Every output locked before anything is written: a second run writing the same file ends here.
  for (const std::string& path : with_table ? std::vector<std::string>{out, table_path} : std::vector<std::string>{out})
    if (const std::string e = lock_output(path); !e.empty()) {
      err << "gesturetool synth: " << e << "; nothing written\n";
      return 2;
    }
  // Record by record: 32,767 writers make a file of hundreds of megabytes.
  OutputFile file(out), table(table_path);
  std::vector<OutputFile*> files = {&file};
  if (with_table) files.push_back(&table);
  std::vector<std::uint8_t> bytes;
  std::string unfit = try_encode_header(Header{}, bytes);
  std::size_t records = 0, size = bytes.size();
  std::string e = file.open();
  if (e.empty()) e = file.write(bytes);
  const std::string source = "synth seed " + std::to_string(seed);
  std::string rows(kSampleTableHeader);
  auto write_rows = [&] {
    if (with_table && e.empty())
      e = table.write(std::span(reinterpret_cast<const std::uint8_t*>(rows.data()), rows.size()));
    rows.clear();
  };
  if (e.empty() && with_table) e = table.open();
  if (e.empty())
    synthesize_each(writers, seed, [&](Record&& r) {
      if (!kept(r.code)) return true;
      bytes.clear();
      unfit = try_encode_record(records + 1, r, bytes);
      if (!unfit.empty()) return false;
      e = file.write(bytes);
      size += bytes.size();
      ++records;
      for (int w = 1; w <= writers && with_table; ++w)
        append_sample_row(rows, r.code, w, "W" + std::to_string(w), source);
      write_rows();
      return e.empty();
    });
  if (!unfit.empty()) {
    err << "gesturetool synth: " << out << ": " << unfit << "; no file written\n";
    return 2;
  }
  if (e.empty()) e = file.close();
  if (e.empty() && with_table) e = table.close();
  if (e.empty()) e = commit_all(files);
  if (!e.empty()) {
    err << "gesturetool synth: " << e << "\n";
    return 2;
  }
  text << "wrote " << out << ": " << records << " records, " << writers << " instances each, " << size
            << " bytes\n";
  return 0;
}

}  // namespace gesture
