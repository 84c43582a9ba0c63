/*
 * Turns pairs of class codes, typed as text or read back from the plan, into scores in which
 * paired classes count as one. The Merges vector passes between the functions: the two parsers
 * fill it, the writers spell it out, and merged_rows applies it. There the pairs are first joined
 * into whole classes, then each answer line is copied with its codes replaced and tallied afresh,
 * so the outcomes passed in stay unchanged.
 */
#include "evalmerge.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>

#include "answersanalysis.h"
#include "evaltables.h"
#include "h_rules.h"
#include "render.h"
#include "textscan.h"
#include "xml.h"

namespace gesture::eval {

namespace {

// One side of an entry: a character of code 1-255, or its code in decimal (two digits or more,
// so that a single digit stays the character it is).
int class_code(std::string_view text) {
  std::uint32_t cp = 0;
  // A lone character wins over a number: "7" gives 55, the code of '7', while "48" falls through
  // to the decimal reading. A lone character above 255 is refused at once.
  if (single_code_point(text, cp)) return cp >= 1 && cp <= 255 ? static_cast<int>(cp) : -1;
  long long n = 0;
  if (text.size() >= 2 && text[0] >= '1' && text[0] <= '9' && parse_integer(text, n) && n >= 1 && n <= 255)
    return static_cast<int>(n);
  return -1;
}

// Each code to the least code of its class once the merges are joined; a code no merge names
// maps to itself.
class Classes {
 public:
  explicit Classes(const Merges& m) {
    std::vector<std::set<int>> groups;
    for (const Merge& e : m) {
      auto holding = [&](int c) {
        return std::find_if(groups.begin(), groups.end(), [&](const std::set<int>& g) { return g.count(c) != 0; });
      };
      auto ga = holding(e.a);
      if (ga == groups.end()) ga = groups.insert(groups.end(), std::set<int>{e.a});
      // Looked up only once ga is settled, since the insert above may move the vector's elements
      // and would leave an earlier iterator dangling.
      auto gb = holding(e.b);
      // Both sides already share a class, as with a repeated entry; going on would erase the very
      // group just merged into.
      if (gb == ga) continue;
      if (gb == groups.end()) {
        ga->insert(e.b);
        continue;
      }
      // Two classes meet: after 0=O and 1=I, the entry O=1 joins {48, 79} and {49, 73}, and all
      // four codes then map to 48. The groups thus stay disjoint.
      ga->insert(gb->begin(), gb->end());
      groups.erase(gb);
    }
    for (const std::set<int>& g : groups)
      for (const int c : g) least_[c] = *g.begin();
  }
  int of(int code) const {
    const auto it = least_.find(code);
    return it == least_.end() ? code : it->second;
  }

 private:
  std::map<int, int> least_;
};

// The line as scored with the classes merged: its code and each guess taken as its class's; a
// slot that names no class stays as it is.
AnswerLine merged_line(const AnswerLine& a, const Classes& c) {
  AnswerLine m;
  m.code = c.of(a.code), m.column = a.column;
  for (int k = 0; k < 3; ++k) {
    m.weight[k] = a.weight[k];
    // With 0=O, a sample of O (79) guessed as 0 (48) becomes 48 against 48. Two slots may come to
    // name the same class; their weights are neither summed nor reordered.
    m.guess[k] = is_no_guess(a.guess[k], a.weight[k]) ? a.guess[k] : c.of(a.guess[k]);
  }
  return m;
}

}  // namespace

std::string parse_merges(std::string_view text, Merges& out) {
  if (text.empty()) return "--merge: expected A=B entries joined by ',', got ''";
  for (std::string_view rest = text;;) {
    // Splitting comes first, so a comma can be merged only by its code, as in "44=59".
    const std::size_t comma = rest.find(',');
    const std::string_view entry = rest.substr(0, comma);
    // From the second byte: '=' itself may be merged ("==A", "A==").
    const std::size_t eq = entry.find('=', 1);
    if (eq == std::string_view::npos || eq + 1 == entry.size())
      return "--merge: expected A=B entries joined by ',', got '" + std::string(entry) + "'";
    const int a = class_code(entry.substr(0, eq)), b = class_code(entry.substr(eq + 1));
    if (a < 0 || b < 0)
      return "--merge: " + std::string(entry) +
             ": each side must be one character of code 1 to 255, or that code in decimal";
    if (a == b) return "--merge: " + std::string(entry) + " merges a class with itself";
    // Entries are added as they pass: after an error, out still holds those before the bad one.
    out.push_back({a, b});
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  return "";
}

std::string merges_text(const Merges& m) {
  std::string s;
  for (const Merge& e : m) s += (s.empty() ? "" : " ") + character(e.a) + "=" + character(e.b);
  return s;
}

void warn_unvisited_merges(const Merges& m, std::ostream& err) {
  for (const Merge& e : m)
    for (const int c : {e.a, e.b})
      if (!harness_rules::v11_visits(c))
        err << "gesturetool evaluate: warning: --merge " << character(e.a) << "=" << character(e.b)
            << ": the version 1.1 programs never visit '" << character(c) << "' (codes 47-57, 64-90 and 94-110 only)\n";
}

std::string merge_plan_line(const Merges& m) {
  if (m.empty()) return "";
  // Decimal codes keep a merged ',' or '=' from being taken for a separator.
  std::string s = "merge\t";
  for (std::size_t k = 0; k < m.size(); ++k)
    s += (k > 0 ? "," : "") + std::to_string(m[k].a) + "=" + std::to_string(m[k].b);
  return s + "\n";
}

std::string read_plan_merges(std::string_view text, const std::string& plan, Merges& out) {
  std::size_t pos = 0;
  std::string_view line;
  bool seen = false;
  for (int n = 1; next_line(text, pos, line); ++n) {
    if (!line.starts_with("merge\t")) continue;
    // Codes in decimal, as merge_plan_line writes them: written again, the line is the same.
    Merges m;
    // A second merge line fails from the start, as the plan may hold only one.
    bool ok = !seen;
    for (std::string_view rest = line.substr(6); ok;) {
      const std::size_t comma = rest.find(',');
      const std::string_view entry = rest.substr(0, comma);
      const std::size_t eq = entry.find('=');
      long long a = 0, b = 0;
      ok = eq != std::string_view::npos && parse_integer(entry.substr(0, eq), a) &&
           parse_integer(entry.substr(eq + 1), b) && a >= 1 && a <= 255 && b >= 1 && b <= 255 && a != b;
      if (ok) m.push_back({static_cast<int>(a), static_cast<int>(b)});
      if (comma == std::string_view::npos) break;
      rest = rest.substr(comma + 1);
    }
    // Comparing with the line written again refuses any other spelling of the same numbers, such
    // as 048 for 48.
    if (!ok || merge_plan_line(m) != std::string(line) + "\n") return plan + ":" + std::to_string(n) + ": damaged";
    seen = true;
    out = std::move(m);
  }
  return "";
}

std::vector<Row> merged_rows(const std::vector<const Outcome*>& units, const Merges& m) {
  // An empty list of units returns here too, none_of being true for it, so units.front() below has
  // an element.
  if (m.empty() || std::none_of(units.begin(), units.end(), [](const Outcome* o) { return o->ok; })) return {};
  const Classes classes(m);
  const std::string name = units.front()->program + " (merged " + merges_text(m) + ")";
  std::vector<Row> rows;
  for (const Outcome* o : units) {
    Row r = row_of(*o);
    r.program = name;
    // A unit that failed or has no answers keeps its plain figures under the merged name, there
    // being no samples to divide by.
    if (o->ok && !o->answers.empty()) {
      AnswerTally t;
      std::vector<AnswerLine> merged;
      for (const AnswerLine& a : o->answers) t.add(merged.emplace_back(merged_line(a, classes)));
      // The weights are unchanged but which answers are right may not be, so the curves are taken
      // again from the merged lines.
      r.aurc_first = aurc(reject_curve(merged, Ranking::first_weight));
      r.aurc_margin = aurc(reject_curve(merged, Ranking::margin));
      const double n = static_cast<double>(t.samples);
      r.credit = t.credit, r.score = score_text(t.credit, n);
      r.top1 = static_cast<double>(t.top1) / n, r.top3 = static_cast<double>(t.top3) / n;
      r.top1_ci = wilson95(t.top1, t.samples), r.top3_ci = wilson95(t.top3, t.samples);
    }
    rows.push_back(r);
  }
  if (units.size() > 1) rows.push_back(mean_row(name, rows));
  return rows;
}

std::string merges_json(const Merges& m) {
  std::string s = "\"merges\": [";
  for (std::size_t k = 0; k < m.size(); ++k)
    s += std::string(k > 0 ? ", " : "") + "{\"a\": " + json_string(character(m[k].a)) +
         ", \"b\": " + json_string(character(m[k].b)) + ", \"codes\": [" + std::to_string(m[k].a) + ", " +
         std::to_string(m[k].b) + "]}";
  return s + "]";
}

std::string merges_html(const Merges& m) {
  if (m.empty()) return "<p id=\"merges\">Every class is scored as itself (no merge).</p>\n";
  std::string with;
  for (const Merge& e : m)
    with += (with.empty() ? "" : ", ") + xml_escaped(character(e.a)) + " with " + xml_escaped(character(e.b));
  // Only the merged characters go through xml_escaped, since '<' or '&' may be among them; the
  // fixed text already holds its own entities, which a second escape would spoil.
  return "<p id=\"merges\">Classes merged in scoring: " + with +
         ". A guess of either counts as right for a sample of either; the rows named &quot;PROGRAM (merged " +
         xml_escaped(merges_text(m)) +
         ")&quot; give these figures beside the plain ones, which score every class as itself. The answers "
         "logs, the per-class and pairwise tables are those of the classes as the programs answered them.</p>\n";
}

}  // namespace gesture::eval
