/*
 * Reads an answers log line by line into three running results: a tally per class, a tally of the
 * whole log and a count for each pair of true code and first guess. The text report is printed
 * from these once the log has been read to its end, so a refused line leaves nothing on `out`.
 * heat_map draws the same two maps as SVG. Both outputs look up a pair's code among the classes,
 * which works because the reading loop updates the maps together.
 */
#include "report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <span>
#include <vector>

#include "answers_log.h"
#include "datafile.h"
#include "textscan.h"
#include "xml.h"

namespace gesture {
namespace {

// Must stay below the real codes: heat_map relies on it sorting first, both to find the "none"
// column and to find the start of a row.
constexpr int kNoGuess = -1;   // a guess slot the recognizer left as preset
constexpr int kTopPairs = 20;  // confusions listed
constexpr int kSvgCell = 16;   // pixels per matrix cell
constexpr int kSvgLabel = 64;  // room for the labels left of and above the matrix

struct ClassScore {
  AnswerTally tally;
};

std::string guess_name(int code) { return code == kNoGuess ? "none" : code_name(code); }

// A `whole` of zero gives 0.00% instead of a division by zero. The number is padded to six places,
// so 1 of 3 gives " 33.33%" and 100.00% still lines up with it.
std::string percent(double part, double whole) {
  char s[16];
  std::snprintf(s, sizeof s, "%6.2f%%", whole > 0 ? 100.0 * part / whole : 0.0);
  return s;
}

// Rows: the true codes; columns: every code guessed first or true, then "none". A cell's shade
// follows its share of the row, so rare classes show as clearly as common ones.
std::string heat_map(const std::string& title, const std::map<std::pair<int, int>, long long>& pairs,
                     const std::map<int, ClassScore>& classes) {
  // The true codes go in as well as the guesses, so a class that was never guessed first still has
  // a column and the row and column labels can be compared.
  std::set<int> column_set;
  for (const auto& [code, c] : classes) column_set.insert(code);
  for (const auto& [p, n] : pairs) column_set.insert(p.second);
  std::vector<int> columns(column_set.begin(), column_set.end());
  // The set is ascending, so "none" can only be at the front; it moves to the end, turning {-1,
  // 65, 66} into {65, 66, -1}.
  if (!columns.empty() && columns.front() == kNoGuess)
    columns.push_back(columns.front()), columns.erase(columns.begin());
  // Built after the move above, because it records the final positions at which cells are drawn.
  std::map<int, int> column_of;
  for (std::size_t k = 0; k < columns.size(); ++k) column_of[columns[k]] = static_cast<int>(k);

  // Three columns need 64 + 48 + 8 = 120 pixels; the drawing is still made at least 300 wide
  // below, to leave room for the title.
  const int width = kSvgLabel + kSvgCell * static_cast<int>(columns.size()) + 8;
  const int height = kSvgLabel + 20 + kSvgCell * static_cast<int>(classes.size()) + 8;
  std::string s;
  char buf[400];
  std::snprintf(buf, sizeof buf,
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\">\n"
                "<style>text{font:11px sans-serif}text.r{text-anchor:end}rect{stroke:#eee}</style>\n",
                std::max(width, 300), height, std::max(width, 300), height);
  s += buf;
  s += "<text x=\"4\" y=\"14\">" + xml_escaped(title) + ": rows true, columns first guess</text>\n";
  const int top = kSvgLabel + 20;
  for (std::size_t k = 0; k < columns.size(); ++k) {
    // The text is turned a quarter to the left, so x is its baseline; the extra 4 pixels bring the
    // letters roughly to the middle of the column. Column 0 gets 64 + 8 + 4 = 76.
    const int x = kSvgLabel + kSvgCell * static_cast<int>(k) + kSvgCell / 2 + 4;
    std::snprintf(buf, sizeof buf, "<text transform=\"translate(%d,%d) rotate(-90)\">%s</text>\n", x, top - 4,
                  xml_escaped(guess_name(columns[k])).c_str());
    s += buf;
  }
  int row = 0;
  for (const auto& [code, c] : classes) {
    const int y = top + kSvgCell * row++;
    std::snprintf(buf, sizeof buf, "<text class=\"r\" x=\"%d\" y=\"%d\">%s</text>", kSvgLabel - 4, y + kSvgCell - 4,
                  xml_escaped(code_name(code)).c_str());
    s += buf;
    // Pairs sort by code and then by guess, so the cells of one row lie together and start at or
    // after {code, kNoGuess}. Guesses that did not occur have no pair and leave their place blank.
    for (auto it = pairs.lower_bound({code, kNoGuess}); it != pairs.end() && it->first.first == code; ++it) {
      const double share = static_cast<double>(it->second) / static_cast<double>(c.tally.samples);
      // The root lifts small shares: 4% of a row gets a shade of 0.2 rather than 0.04.
      const double shade = std::sqrt(share);  // a confusion of a few percent must still show
      // From white to a deep blue; a diagonal cell is green, so hits and confusions tell apart.
      const bool hit = it->first.second == code;
      // With a shade of 0.2 a confusion becomes rgb(210,215,240); with a full shade it is
      // rgb(30,55,180), and a hit rgb(0,140,55).
      const int r = static_cast<int>(255 - shade * (hit ? 255 : 225)),
                g = static_cast<int>(255 - shade * (hit ? 115 : 200)),
                b = static_cast<int>(255 - shade * (hit ? 200 : 75));
      std::snprintf(buf, sizeof buf,
                    "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"rgb(%d,%d,%d)\"><title>%s as %s: %lld "
                    "(%.1f%%)</title></rect>",
                    kSvgLabel + kSvgCell * column_of.at(it->first.second), y, kSvgCell, kSvgCell, r, g, b,
                    xml_escaped(code_name(code)).c_str(), xml_escaped(guess_name(it->first.second)).c_str(), it->second,
                    100 * share);
      s += buf;
    }
    s += "\n";
  }
  s += "</svg>\n";
  return s;
}

}  // namespace

int report_answers(const std::string& path, const std::string& svg, std::ostream& out, std::ostream& err) {
  // Line by line: a log has no bound on its length.
  LineReader log;
  if (const std::string e = log.open(path); !e.empty()) {
    err << "gesturetool report: " << e << "\n";
    return 2;
  }
  std::map<int, ClassScore> classes;
  std::map<std::pair<int, int>, long long> pairs;  // (code, first guess) -> samples
  AnswerTally total;
  std::string line;
  bool ended = true;
  AnswerLine answer;
  for (long long line_no = 1; log.next(line, ended); ++line_no) {
    AnswerLine& a = answer;
    // One refused line ends the whole report, since figures that left it out would not describe
    // the log.
    if (const std::string e = parse_answer_line(line, ended, a); !e.empty()) {
      err << "gesturetool report: " << path << ": line " << line_no << ": " << e << "\n";
      return 2;
    }
    // The first answer of a class creates its entry. Keep this together with the count of pairs
    // below: the list of confusions uses classes.at, which throws for a code without an entry.
    classes[a.code].tally.add(a);
    total.add(a);
    ++pairs[{a.code, first_guess(a)}];
  }
  // The loop also stops when reading fails, so this must be asked before the counts are taken as
  // those of the whole log.
  if (!log.error().empty()) {
    err << "gesturetool report: " << log.error() << "\n";
    return 2;
  }
  // Also keeps the divisor of the totals below from being zero.
  if (total.samples == 0) {
    err << "gesturetool report: " << path << ": no answers\n";
    return 2;
  }
  const double n = static_cast<double>(total.samples);
  out << path << ": " << total.samples << " samples of " << classes.size() << " classes\n"
      << "credit:                  " << percent(total.credit, n) << "\n"
      << "top-1 accuracy:          " << percent(static_cast<double>(total.top1), n) << "\n"
      << "top-3 accuracy:          " << percent(static_cast<double>(total.top3), n) << "\n\n"
      << "class       samples   credit    top-1    top-3\n";
  for (const auto& [code, c] : classes) {
    char head[32];
    // Ten characters, a space and eight digits make 19, the width of "class       samples" in the
    // heading.
    std::snprintf(head, sizeof head, "%-10s %8lld", code_name(code).c_str(), c.tally.samples);
    const double m = static_cast<double>(c.tally.samples);
    out << head << "  " << percent(c.tally.credit, m) << "  " << percent(static_cast<double>(c.tally.top1), m) << "  "
        << percent(static_cast<double>(c.tally.top3), m) << "\n";
  }
  std::vector<std::pair<long long, std::pair<int, int>>> confused;
  // A sample without a first guess counts as a confusion too and is listed as "none".
  for (const auto& [p, count] : pairs)
    if (p.first != p.second) confused.push_back({count, p});
  // Equal counts keep the order of the map, by code and then by guess, so the same log gives the
  // same list. The cut to kTopPairs must come after the sort.
  std::stable_sort(confused.begin(), confused.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  if (confused.size() > kTopPairs) confused.resize(kTopPairs);
  out << "\nmost confused (class, first guess, samples, share of the class):\n";
  if (confused.empty()) out << "  none\n";
  for (const auto& [count, p] : confused) {
    char s[80];
    std::snprintf(s, sizeof s, "  %-10s as %-10s %8lld  ", code_name(p.first).c_str(), guess_name(p.second).c_str(),
                  count);
    // The share is of the true class, not of the log: 30 samples of a class of 120 give 25.00%.
    out << s << percent(static_cast<double>(count), static_cast<double>(classes.at(p.first).tally.samples)) << "\n";
  }
  // The text report is already on `out` by now, so a failure to write the SVG changes the return
  // value but takes nothing back.
  if (!svg.empty()) {
    const std::string map = heat_map(path, pairs, classes);
    const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(map.data()), map.size());
    if (const std::string e = write_file(svg, data); !e.empty()) {
      err << "gesturetool report: " << e << "\n";
      return 2;
    }
    out << "\nwrote " << svg << ": confusion matrix of " << classes.size() << " classes, " << map.size() << " bytes\n";
  }
  return 0;
}

}  // namespace gesture
