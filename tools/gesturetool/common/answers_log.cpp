/*
 * Turns the text of an answers log into checked records and scores them. parse_answers cuts the
 * text into lines and gives each to parse_answer_line, which accepts a line only if its credit
 * field matches the credit worked out again from its own guesses and weights. The scoring
 * functions share one test for a slot that names no class, so first guess, top-1 and top-3 agree
 * on what counts as an answer. The credit rule itself is taken from harness_rules.
 */
#include "answers_log.h"

#include <algorithm>
#include <cstdio>

#include "h_rules.h"
#include "textscan.h"

namespace gesture {

std::string parse_answer_line(std::string_view line, bool ended, AnswerLine& a) {
  // The harness ends every line; a last line without its end is a log cut short, whose cut
  // number could otherwise pass for a whole one.
  if (!ended) return "cut short (no line end)";
  // Assigned in place: a reader of a long log reuses one AnswerLine without an allocation a line.
  a.text.assign(line);
  // The data file's name may hold tabs: the nine numbers are taken from the right.
  std::string_view fields[9];
  std::string_view rest = line;
  // Takes one field off the right end per turn, so 9 - k is the number of fields found when the
  // tabs run out: a line with 3 tabs fails at k = 5 and reports 4.
  for (int k = 8; k >= 0; --k) {
    const std::size_t tab = rest.rfind('\t');
    if (tab == std::string_view::npos) return "expected 10 fields separated by tabs, got " + std::to_string(9 - k);
    fields[k] = rest.substr(tab + 1);
    rest = rest.substr(0, tab);
  }
  a.file.assign(rest);
  long long v[8];
  static constexpr const char* kNames[] = {"code", "column", "g1", "w1", "g2", "w2", "g3", "w3"};
  for (int k = 0; k < 8; ++k)
    if (!parse_integer(fields[k], v[k]) || v[k] < -32768 || v[k] > 32767)
      return std::string(kNames[k]) + ": expected a 16-bit integer, got '" + std::string(fields[k]) + "'";
  double credit = 0;
  if (!parse_real(fields[8], credit)) return "credit: expected a number, got '" + std::string(fields[8]) + "'";
  a.code = static_cast<int>(v[0]);
  a.column = static_cast<int>(v[1]);
  for (int k = 0; k < 3; ++k) a.guess[k] = static_cast<int>(v[2 + 2 * k]), a.weight[k] = static_cast<int>(v[3 + 2 * k]);
  char given[32];
  std::snprintf(given, sizeof given, "%.6f", answer_credit(a));
  // Compared as text, not as numbers: "0.5" is refused where the weights give "0.500000".
  if (fields[8] != given) return "credit " + std::string(fields[8]) + " where the weights give " + given;
  return "";
}

// Appends to `lines` without clearing it; after an error the lines before the bad one are still
// there.
std::string parse_answers(std::string_view text, std::vector<AnswerLine>& lines) {
  std::size_t pos = 0;
  std::string_view line;
  for (long long n = 1; next_line(text, pos, line); ++n) {
    AnswerLine a;
    if (std::string e = parse_answer_line(line, pos <= text.size(), a); !e.empty())
      return "line " + std::to_string(n) + ": " + e;
    lines.push_back(std::move(a));
  }
  return "";
}

bool is_no_guess(int guess, int weight) { return (guess == -1 || guess == 0) && weight == 0; }

int first_guess(const AnswerLine& a) { return is_no_guess(a.guess[0], a.weight[0]) ? -1 : a.guess[0]; }

// The second test matters for a sample of code 0: an empty slot holding 0 with weight 0 would
// otherwise count as right.
bool top1_right(const AnswerLine& a) { return a.guess[0] == a.code && !is_no_guess(a.guess[0], a.weight[0]); }

bool top3_right(const AnswerLine& a) {
  for (int k = 0; k < 3; ++k)
    if (a.guess[k] == a.code && !is_no_guess(a.guess[k], a.weight[k])) return true;
  return false;
}

double answer_credit(const AnswerLine& a) {
  return harness_rules::answer_credit(a.code, a.guess[0], a.guess[1], a.guess[2], a.weight[0], a.weight[1],
                                      a.weight[2]);
}

void AnswerTally::add(const AnswerLine& a) {
  ++samples, credit += answer_credit(a), top1 += top1_right(a), top3 += top3_right(a);
}

std::vector<AnswerLine> merge_shards(const std::vector<std::vector<AnswerLine>>& shards) {
  std::vector<AnswerLine> all;
  for (const auto& s : shards) all.insert(all.end(), s.begin(), s.end());
  std::stable_sort(all.begin(), all.end(), [](const AnswerLine& a, const AnswerLine& b) { return a.code < b.code; });
  return all;
}

std::string score_text(double right, double total) {
  char s[128];
  std::snprintf(s, sizeof s, "Score: %.0lf/%.0lf = %.1lf%%", right, total, total != 0.0 ? 100.0 * right / total : 0.0);
  return s;
}

}  // namespace gesture
