// report.html of gesturetool evaluate: one page that needs nothing else, its pictures (the heat
// maps of report, the contact sheets of render) embedded as data URIs, which also keeps the
// style sheets of the pictures from applying to one another.

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "evalreport.h"

#include "datafile.h"
#include "render.h"
#include "report.h"

namespace gesture {

namespace {

// The limit counts cells drawn, so a misrecognised sample whose ink cannot be found does not use
// up a place.
constexpr std::size_t kSheetMax = 300;  // misrecognised samples drawn per program

// Each group of three bytes becomes one 24-bit number, cut into four 6-bit digits. Bytes missing
// at the end count as zero and their digits are written as '='. The single byte 'M' (0x4D) gives v
// = 0x4D0000, digits 19 and 16, hence "TQ==".
std::string base64(std::string_view in) {
  static constexpr char k[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < in.size(); i += 3) {
    // The cast matters where char is signed: a byte above 127 would otherwise widen to a negative
    // number and spill ones over the other bits of v.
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

// Works in one pass over the input, so the '&' of an entity just written is not escaped again.
std::string escaped(std::string_view s) {
  std::string q;
  for (const char c : s) q += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : c == '"' ? "&quot;" : std::string(1, c);
  return q;
}

// Only alt is escaped; id goes in as it stands and must hold no quote or markup. The ids used here
// are a fixed prefix and a program name, which evaluate limits to letters, digits, '_', '-' and
// '.'.
std::string picture(const std::string& id, const std::string& svg, const std::string& alt) {
  return "<img id=\"" + id + "\" alt=\"" + escaped(alt) + "\" src=\"data:image/svg+xml;base64," + base64(svg) + "\">";
}

// The test files the answers name, each read once; a code's samples are its last record's, as the
// harness keeps them.
class Samples {
 public:
  // The pointer stays good as long as the Samples object lives: entries are never removed, and a
  // map does not move them when others are added. Null when the code or the column is not in the
  // file.
  const Instance* find(const AnswerLine& a) {
    auto it = files_.find(a.file);
    if (it == files_.end()) {
      std::vector<std::uint8_t> bytes;
      std::map<int, Record> by_code;
      // A file that cannot be read is remembered as one without records, so its samples are passed
      // over and it is not tried again.
      if (read_file(a.file, bytes).empty())
        for (Record& r : parse(bytes).records) by_code[r.code] = std::move(r);
      it = files_.emplace(a.file, std::move(by_code)).first;
    }
    const auto r = it->second.find(a.code);
    if (r == it->second.end() || a.column < 1 || a.column > static_cast<int>(r->second.instances.size())) return nullptr;
    return &r->second.instances[static_cast<std::size_t>(a.column - 1)];
  }

 private:
  std::map<std::string, std::map<int, Record>> files_;
};

std::string guess_text(const AnswerLine& a) {
  return is_no_guess(a.guess[0], a.weight[0]) ? "none" : character(a.guess[0]);
}

// The misrecognised samples, those of the most frequent (class, first guess) pairs first.
std::string contact_sheet(const std::string& program, const std::vector<AnswerLine>& answers, Samples& samples,
                          std::size_t& wrong) {
  // Keyed by the text of the guess, so that the different forms of no guess count together as
  // "none".
  std::map<std::pair<int, std::string>, long long> pairs;
  std::vector<const AnswerLine*> missed;
  for (const AnswerLine& a : answers)
    if (!top1_right(a)) ++pairs[{a.code, guess_text(a)}], missed.push_back(&a);
  wrong = missed.size();
  if (missed.empty()) return "";
  // Ties in number are broken by the pair itself, which keeps the samples of one pair together
  // when two pairs are equally frequent. Within a pair the stable sort leaves the order of the
  // log.
  std::stable_sort(missed.begin(), missed.end(), [&](const AnswerLine* x, const AnswerLine* y) {
    const std::pair<int, std::string> px{x->code, guess_text(*x)}, py{y->code, guess_text(*y)};
    const long long nx = pairs.at(px), ny = pairs.at(py);
    return nx != ny ? nx > ny : px < py;
  });
  std::vector<SheetSample> cells;
  for (const AnswerLine* a : missed) {
    if (cells.size() == kSheetMax) break;
    if (const Instance* in = samples.find(*a)) cells.push_back({a->code, "as " + guess_text(*a), in});
  }
  const std::string title = program + ": " + std::to_string(cells.size()) + " of " + std::to_string(missed.size()) +
                            " misrecognised samples, true character as first guess, most confused pairs first";
  return draw_sheet(title, cells);
}

}  // namespace

// programs and answers run in parallel. A picture that cannot be made sets error and returns
// before the page is written; otherwise error takes the result of writing the page.
void write_report_page(const std::string& dir, const std::string& title, const std::string& tables,
                       const std::string& details,
                       const std::vector<std::string>& programs, const std::vector<std::vector<AnswerLine>>& answers,
                       std::string& error) {
  std::string heat, sheets;
  Samples samples;
  for (std::size_t p = 0; p < programs.size(); ++p) {
    if (answers[p].empty()) continue;
    const std::string& name = programs[p];
    // The heat map is made from the log on disk, not from `answers`, so the program's whole log
    // must be in place first. For sharded or folded runs evaluate writes the joined one before it
    // calls this.
    const std::string log = dir + "/" + name + "/answers.tsv", svg = dir + "/" + name + "/confusion.svg";
    std::ostringstream out, err;
    if (report_answers(log, svg, out, err) != 0) {
      error = err.str();
      while (!error.empty() && error.back() == '\n') error.pop_back();
      return;
    }
    std::vector<std::uint8_t> bytes;
    if (std::string e = read_file(svg, bytes); !e.empty()) {
      error = e;
      return;
    }
    heat += "<figure>" + picture("heat-" + name, std::string(bytes.begin(), bytes.end()), name + ": confusion matrix") +
            "<figcaption>" + escaped(name) + "</figcaption></figure>\n";
    std::size_t wrong = 0;
    const std::string sheet = contact_sheet(name, answers[p], samples, wrong);
    sheets += "<h3>" + escaped(name) + "</h3>\n" +
              (sheet.empty() ? "<p id=\"sheet-" + escaped(name) + "\">No sample misrecognised.</p>\n"
                             : picture("sheet-" + name, sheet, name + ": misrecognised samples") + "\n");
  }
  // tables and details go in as finished HTML, so whoever builds them must have escaped the names
  // inside. The script at the end fills the empty paragraph with a count of the pictures the
  // browser could draw.
  const std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + escaped(title) +
      ": comparison of the recognizers</title>\n<style>\n"
      "body{font:14px sans-serif;margin:1em 2em}table{border-collapse:collapse;margin-bottom:1em}"
      "td,th{border:1px solid #ccc;padding:2px 6px;text-align:right}td:first-child,th:first-child{text-align:left}"
      "tr.mean{background:#eef}span.err{color:#a00;font-size:12px}img{display:block;max-width:100%}"
      "div.maps{display:flex;flex-wrap:wrap;gap:1em}figure{margin:0}figcaption{text-align:center}\n"
      "</style>\n</head>\n<body>\n<h1>" + escaped(title) + ": comparison of the recognizers</h1>\n"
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
