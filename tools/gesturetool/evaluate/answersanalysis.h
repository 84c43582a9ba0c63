#pragma once
// What the answers logs hold beyond top-1 and top-3: error-reject curves (how the error of the
// answers kept falls as the least certain are rejected) and recognizers combined from several
// programs' answers to the same test samples. The rules of the answers log are those of
// evalstats.h: a slot of code 0 or -1 with weight 0 is no guess, an answer is right when its first
// guess is the sample's class, its credit is the harness's.

#include <string>
#include <string_view>
#include <vector>

#include "evalstats.h"

namespace gesture {

// --- Error-reject curves -------------------------------------------------------------------

// How an answer's confidence is read from its weights.
enum class Ranking {
  first_weight,  // w1
  margin,        // (w1 - w2) / (w1 + w2) where w1 + w2 > 0, else 0; a second slot of no guess counts 0
};

// "first weight" or "margin".
const char* ranking_name(Ranking r);

// The confidence of `a` under `r`; an answer without a first guess is below every other answer.
// Equal weights give equal confidences exactly (a quotient of small integers rounds one way).
double confidence(const AnswerLine& a, Ranking r);

// The state after rejecting the `rejected` least confident answers, whole tie groups at a time.
struct RejectPoint {
  long long rejected = 0, kept = 0;
  long long errors = 0;  // kept answers whose first guess is not the class
  double error() const { return kept > 0 ? static_cast<double>(errors) / static_cast<double>(kept) : 0.0; }
};

struct RejectCurve {
  long long samples = 0;
  // Rejecting nothing, then one more tie group of equal confidence at a time, least confident first,
  // up to keeping only the most confident group; empty for an empty log.
  std::vector<RejectPoint> points;
  // Every answer equally confident: the weights carry no ranking and the curve is one point.
  bool flat() const { return points.size() == 1; }
};

// The curve of `answers` under `r`. It depends only on the confidences and rightness of the
// answers, not on the order of equal confidences.
RejectCurve reject_curve(const std::vector<AnswerLine>& answers, Ranking r);

// The shares, in percent, at which the error is read for tables.
inline constexpr int kRejectReadings[] = {0, 1, 2, 5, 10, 20};

// The curve read at `percent` rejected: the largest rejection of whole tie groups that is at most
// that share of the answers (so never more than asked; a share inside a tie group keeps the whole
// group). Rejecting nothing always qualifies, so the reading is defined for any non-empty log and
// a flat curve reads its overall error at every share. {} for an empty curve.
RejectPoint read_curve(const RejectCurve& c, int percent);

// The area under the risk-coverage curve with ties grouped: the groups g_1..g_G kept from the most
// confident down, K_j the answers and E_j the errors of g_1..g_j together, n = K_G:
//   AURC = sum over j of (|g_j| / n) * (E_j / K_j),
// the risk at each coverage i/n (i = 1..n) averaged, a coverage inside a group read as keeping the
// whole group. Without ties it is the usual per-answer mean; a flat curve gives the overall error.
// 0 for an empty curve.
double aurc(const RejectCurve& c);

// One program's line on a chart.
struct ChartLine {
  std::string name;
  RejectCurve curve;
};

// A self-contained SVG chart of the error of the kept answers (y, percent) against the share
// rejected (x, 0 to `max_percent`), one step line per program in the order given, with a legend;
// a flat program's line is drawn level and its legend says it has no ranking. Names are escaped.
std::string reject_chart_svg(const std::vector<ChartLine>& lines, Ranking r, int max_percent = 100);

// --- Combined recognizers -------------------------------------------------------------------

enum class CombineRule {
  vote,    // plurality of the first guesses
  borda,   // 3, 2, 1 points for each program's first, second and third guess
  oracle,  // right when any program's first guess is right: an upper bound, not a recognizer
};

// "vote", "borda", "oracle"; parse_combine_rule returns false for any other name.
const char* combine_rule_name(CombineRule rule);
bool parse_combine_rule(std::string_view name, CombineRule& rule);
// Whether the rule is a bound that sees the classes (oracle), to be named so and kept out of tests.
bool combine_rule_is_bound(CombineRule rule);

// One program's answers log.
struct ProgramAnswers {
  std::string name;
  std::vector<AnswerLine> lines;
};

// "" when every log answers the same samples as the first (the same file, code and column, line by
// line, and as many lines), else "NAME: what differs". At least two logs are needed.
std::string check_same_samples(const std::vector<ProgramAnswers>& programs);

// Fills `out` with the combined answer of every sample, as the harness would log a program giving
// it (three guesses, their weights and the credit); returns "" or the error of check_same_samples.
//  vote:   each program's first guess is one vote; guesses in order of votes, a tie going to the
//          class of the program listed first; weights are the votes; slots beyond the classes
//          voted for are no guess (-1, 0).
//  borda:  each program gives its first, second and third guess 3, 2 and 1 points (a class it
//          names twice counts once, at its best place); the three classes of most points, weights
//          the points; a tie goes to the class the program listed first ranks higher, then the next
//          program, and so on (a class a program does not name ranks below its three).
//  oracle: the sample's class with weight 1 when any program's first guess is it, else the first
//          guess of the first program that has one, weight 1 (credit 0), else no guess.
std::string combine_answers(CombineRule rule, const std::vector<ProgramAnswers>& programs,
                            std::vector<AnswerLine>& out);

// The answers log text of `lines` as the harness writes it: file, code, column, g1, w1, g2, w2,
// g3, w3 and the credit ("%.6f"), separated by tabs, one line each.
std::string answers_text(const std::vector<AnswerLine>& lines);

// How often exactly one of two programs is right, on the same samples.
struct Disagreement {
  long long samples = 0;
  long long only_first = 0, only_second = 0;  // right by the first guess
  double share() const {
    return samples > 0 ? static_cast<double>(only_first + only_second) / static_cast<double>(samples) : 0.0;
  }
};

// Fills `d` for two logs; returns "" or the error of check_same_samples.
std::string disagreement(const ProgramAnswers& first, const ProgramAnswers& second, Disagreement& d);

}  // namespace gesture
