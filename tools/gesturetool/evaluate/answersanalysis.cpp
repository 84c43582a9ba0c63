/*
 * Turns parsed answers logs into error-reject curves, an SVG chart of those curves, combined
 * answers of several programs and the disagreement between two. For curves, confidence ranks the
 * answers, reject_curve groups equal confidences into points, and read_curve, aurc and
 * reject_chart_svg work from those points alone. For combinations, vote, borda and oracle index
 * every program's lines with the same i, so check_same_samples has to pass first; combine_answers
 * makes that check itself. The checks report an error as text and success as an empty string, and
 * no state is kept between calls.
 */
#include "answersanalysis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>

#include "xml.h"

namespace gesture {

namespace {

// Votes and points must fit the log's 16-bit weights: 3 points per program.
constexpr std::size_t kMaxPrograms = 1000;

bool has_first_guess(const AnswerLine& a) { return !is_no_guess(a.guess[0], a.weight[0]); }

std::string sample_text(const AnswerLine& a) {
  return a.file + " code " + std::to_string(a.code) + " column " + std::to_string(a.column);
}

// Every class in order of its score, best first, ties by `before`; the top three fill the slots.
template <typename Before>
void fill_guesses(const std::map<int, int>& score, Before before, AnswerLine& out) {
  // The map holds each class once, so `before` only has to order distinct classes, but it must do
  // so strictly, as std::sort requires.
  std::vector<int> classes;
  for (const auto& [c, s] : score) classes.push_back(c);
  std::sort(classes.begin(), classes.end(), [&](int a, int b) {
    if (score.at(a) != score.at(b)) return score.at(a) > score.at(b);
    return before(a, b);
  });
  // Slots beyond the number of classes keep the values `out` came with. Scores {5: 2, 9: 3} give
  // guess 9 with weight 3, then guess 5 with weight 2, and leave the third slot alone.
  for (std::size_t k = 0; k < 3 && k < classes.size(); ++k) {
    out.guess[k] = classes[k];
    out.weight[k] = score.at(classes[k]);
  }
}

// Copies only what identifies the sample. The guesses and weights stay at AnswerLine's defaults,
// which is also the final answer when no program has a guess.
AnswerLine combined_line(const AnswerLine& sample) {
  AnswerLine out;
  out.file = sample.file;
  out.code = sample.code;
  out.column = sample.column;
  return out;
}

void vote(const std::vector<ProgramAnswers>& programs, std::size_t i, AnswerLine& out) {
  std::map<int, int> votes, first_voter;
  for (std::size_t p = 0; p < programs.size(); ++p) {
    const AnswerLine& a = programs[p].lines[i];
    if (!has_first_guess(a)) continue;
    ++votes[a.guess[0]];
    // emplace leaves an existing entry alone, so the earliest program stays recorded. A program
    // votes once, so two classes never share a first voter and the tie order is strict. First
    // guesses 7, 4, 4, 7 give two votes each; 7 was first named by program 0 and 4 by program 1,
    // so 7 leads.
    first_voter.emplace(a.guess[0], static_cast<int>(p));
  }
  fill_guesses(votes, [&](int a, int b) { return first_voter.at(a) < first_voter.at(b); }, out);
}

void borda(const std::vector<ProgramAnswers>& programs, std::size_t i, AnswerLine& out) {
  std::map<int, int> points;
  // place[p][c]: where program p ranks class c, 0 to 2; 3 when it does not name it.
  std::vector<std::map<int, int>> place(programs.size());
  for (std::size_t p = 0; p < programs.size(); ++p) {
    const AnswerLine& a = programs[p].lines[i];
    for (int k = 0; k < 3; ++k) {
      // A repeated class is skipped, but the slots after it keep their own value: guesses 5, 5, 8
      // give class 5 three points and class 8 one point, not two.
      if (is_no_guess(a.guess[k], a.weight[k]) || place[p].count(a.guess[k]) != 0) continue;
      place[p][a.guess[k]] = k;
      points[a.guess[k]] += 3 - k;
    }
  }
  auto place_of = [&](std::size_t p, int c) {
    // find rather than operator[], which would insert a missing class with place 0 and so make it
    // look like a first guess.
    const auto it = place[p].find(c);
    return it == place[p].end() ? 3 : it->second;
  };
  fill_guesses(
      points,
      [&](int a, int b) {
        // The first program that places the two classes differently decides. If program 0 answers
        // 4, 6 and program 1 answers 6, 4, both have 5 points and 4 leads, because program 0
        // places it at 0 and 6 at 1.
        for (std::size_t p = 0; p < programs.size(); ++p)
          if (place_of(p, a) != place_of(p, b)) return place_of(p, a) < place_of(p, b);
        return a < b;  // two classes cannot share every place; kept for a strict order
      },
      out);
}

void oracle(const std::vector<ProgramAnswers>& programs, std::size_t i, AnswerLine& out) {
  for (const ProgramAnswers& p : programs)
    if (top1_right(p.lines[i])) {
      out.guess[0] = out.code, out.weight[0] = 1;
      return;
    }
  // Reached only when no program's first guess is right, so the guess taken here is a wrong one
  // and the sample still counts as an error.
  for (const ProgramAnswers& p : programs)
    if (has_first_guess(p.lines[i])) {
      out.guess[0] = p.lines[i].guess[0], out.weight[0] = 1;
      return;
    }
}

std::string number(double v, int decimals) {
  char b[48];
  std::snprintf(b, sizeof b, "%.*f", decimals, v);
  return b;
}

// The smallest of 1, 2, 5 times a power of ten (in percent) at least `v`, and at least 1.
double nice_ceiling(double v) {
  // A `v` of 0 gives 1 at once, so the chart never divides by a zero scale. A `v` of 12 passes
  // over 1, 2, 5 and 10 and stops at 20.
  double step = 1;
  for (;;) {
    for (double m : {1.0, 2.0, 5.0})
      if (m * step >= v) return m * step;
    step *= 10;
  }
}

}  // namespace

// --- Error-reject curves -------------------------------------------------------------------

const char* ranking_name(Ranking r) { return r == Ranking::first_weight ? "first weight" : "margin"; }

double confidence(const AnswerLine& a, Ranking r) {
  // Minus infinity sorts before every finite weight and equals itself, so all answers without a
  // first guess form one tie group, the first to be rejected.
  if (!has_first_guess(a)) return -std::numeric_limits<double>::infinity();
  const double w1 = a.weight[0];
  if (r == Ranking::first_weight) return w1;
  const double w2 = is_no_guess(a.guess[1], a.weight[1]) ? 0.0 : a.weight[1];
  // Weights 30 and 10 give 20 / 40 = 0.5. The guard keeps out 0 / 0, whose NaN would break the
  // ordering that reject_curve sorts by.
  return w1 + w2 > 0 ? (w1 - w2) / (w1 + w2) : 0.0;
}

RejectCurve reject_curve(const std::vector<AnswerLine>& answers, Ranking r) {
  RejectCurve c;
  c.samples = static_cast<long long>(answers.size());
  if (answers.empty()) return c;
  std::vector<std::pair<double, bool>> ranked;  // confidence, wrong
  ranked.reserve(answers.size());
  long long errors = 0;
  for (const AnswerLine& a : answers) {
    ranked.emplace_back(confidence(a, r), !top1_right(a));
    errors += !top1_right(a);
  }
  // Only the confidences order the answers; within a group the count of errors is what matters.
  std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // The point for rejecting nothing; the loop below changes `at` in place, so each point pushed is
  // a running state and not a difference.
  RejectPoint at{0, c.samples, errors};
  c.points.push_back(at);
  // Takes one tie group per turn. Confidences 1 (wrong), 1 (right), 3 (right), 4 (wrong) give
  // rejected/kept/errors of 0/4/2, then 2/2/1, then 3/1/1.
  for (std::size_t k = 0; k < ranked.size();) {
    std::size_t end = k;
    while (end < ranked.size() && ranked[end].first == ranked[k].first) at.errors -= ranked[end++].second;
    at.rejected += static_cast<long long>(end - k);
    at.kept -= static_cast<long long>(end - k);
    k = end;
    // Rejecting the last group would keep nothing and leave no error to measure, so that state is
    // not stored. A log with a single tie group therefore ends with one point, which is what
    // flat() tests.
    if (at.kept > 0) c.points.push_back(at);
  }
  return c;
}

RejectPoint read_curve(const RejectCurve& c, int percent) {
  RejectPoint best;
  // `rejected` grows along the points, so the last match is the largest. Comparing products of
  // integers avoids rounding at the boundary: 10 of 200 is exactly 5 percent and qualifies.
  for (const RejectPoint& p : c.points)
    if (p.rejected * 100 <= static_cast<long long>(percent) * c.samples) best = p;
  return best;
}

double aurc(const RejectCurve& c) {
  double area = 0;
  for (std::size_t k = 0; k < c.points.size(); ++k) {
    // The drop in `kept` to the next point is the size of the group rejected there; after the last
    // point it is the whole remaining group. Kept 4, 2, 1 with errors 2, 1, 1 gives 2/4 * 0.5 +
    // 1/4 * 0.5 + 1/4 * 1 = 0.625.
    const long long next_kept = k + 1 < c.points.size() ? c.points[k + 1].kept : 0;
    area += static_cast<double>(c.points[k].kept - next_kept) / static_cast<double>(c.samples) * c.points[k].error();
  }
  return area;
}

std::string reject_chart_svg(const std::vector<ChartLine>& lines, Ranking r, int max_percent) {
  // x_of divides by this value, so it must not be 0.
  max_percent = std::clamp(max_percent, 1, 100);
  constexpr double left = 64, top = 34, width = 480, height = 260, legend_x = left + width + 24;
  static const char* const colours[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd",
                                        "#ff7f0e", "#17becf", "#8c564b", "#e377c2"};
  // The scale is the ranked lines': a program without a ranking far above them (meantest's level
  // beside a few percent) would flatten them all. Its level is drawn when it is within the scale.
  const bool any_ranked = std::any_of(lines.begin(), lines.end(), [](const ChartLine& l) { return !l.curve.flat(); });
  // Points beyond `max_percent` are not drawn and so do not stretch the scale. Flat curves count
  // only when there is no ranked one.
  double highest = 0;  // percent
  for (const ChartLine& l : lines)
    if (!any_ranked || !l.curve.flat())
      for (const RejectPoint& p : l.curve.points)
        if (p.rejected * 100 <= static_cast<long long>(max_percent) * l.curve.samples)
          highest = std::max(highest, 100 * p.error());
  const double y_max = nice_ceiling(highest);
  auto x_of = [&](double percent) { return left + width * percent / max_percent; };
  // SVG's y grows downwards, so an error of 0 lies at 294, the bottom of the plot, and y_max at
  // 34, its top.
  auto y_of = [&](double percent) { return top + height - height * percent / y_max; };
  const double total_width = legend_x + 340;
  // The legend takes 20 units a line and outgrows the plot from 15 lines on: 34 + 300 + 20 = 354
  // against 350.
  const double total_height = std::max(top + height + 56, top + 20.0 * static_cast<double>(lines.size()) + 20);
  std::string s = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(total_width, 0) + "\" height=\"" +
                  number(total_height, 0) + "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  s += "<text x=\"" + number(left, 0) + "\" y=\"18\" font-size=\"14\">Error of the kept answers, ranked by the " +
       std::string(ranking_name(r)) + "</text>\n";
  // Axes, ticks and grid.
  for (int k = 0; k <= 5; ++k) {
    // Dividing by 5.0 keeps the fractions: a maximum of 7 puts the second tick at 1.4. Both maxima
    // are whole numbers, so one decimal is enough for any tick.
    const double xp = max_percent * k / 5.0, yp = y_max * k / 5.0;
    s += "<line x1=\"" + number(x_of(xp), 1) + "\" y1=\"" + number(top, 1) + "\" x2=\"" + number(x_of(xp), 1) +
         "\" y2=\"" + number(top + height, 1) + "\" stroke=\"#ddd\"/>\n";
    s += "<text x=\"" + number(x_of(xp), 1) + "\" y=\"" + number(top + height + 16, 1) + "\" text-anchor=\"middle\">" +
         number(xp, xp == std::floor(xp) ? 0 : 1) + "</text>\n";
    s += "<line x1=\"" + number(left, 1) + "\" y1=\"" + number(y_of(yp), 1) + "\" x2=\"" + number(left + width, 1) +
         "\" y2=\"" + number(y_of(yp), 1) + "\" stroke=\"#ddd\"/>\n";
    s += "<text x=\"" + number(left - 6, 1) + "\" y=\"" + number(y_of(yp) + 4, 1) + "\" text-anchor=\"end\">" +
         number(yp, yp == std::floor(yp) ? 0 : 1) + "</text>\n";
  }
  s += "<rect x=\"" + number(left, 1) + "\" y=\"" + number(top, 1) + "\" width=\"" + number(width, 1) +
       "\" height=\"" + number(height, 1) + "\" fill=\"none\" stroke=\"#000\"/>\n";
  s += "<text x=\"" + number(left + width / 2, 1) + "\" y=\"" + number(top + height + 36, 1) +
       "\" text-anchor=\"middle\">share rejected (%)</text>\n";
  s += "<text transform=\"translate(16 " + number(top + height / 2, 1) +
       ") rotate(-90)\" text-anchor=\"middle\">error of the kept answers (%)</text>\n";
  // One step line per program: the error after rejecting whole groups holds until the next group.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const RejectCurve& c = lines[i].curve;
    // The colours repeat after the eighth line, so a ninth looks like the first.
    const std::string colour = colours[i % (sizeof colours / sizeof colours[0])];
    // Only a flat curve beside a ranked one can exceed the scale, since the other curves helped to
    // set it. It gets no path, only a legend entry that states its error.
    const bool above = c.flat() && !c.points.empty() && 100 * c.points[0].error() > y_max;
    if (!c.points.empty() && !above) {
      std::string d;
      for (const RejectPoint& p : c.points) {
        const double xp = 100.0 * static_cast<double>(p.rejected) / static_cast<double>(c.samples);
        if (xp > max_percent) break;
        // H runs at the old error up to the new share, then V moves to the new error, which makes
        // the step. The first point has nothing rejected, so the path starts at the left edge.
        d += d.empty() ? "M" + number(x_of(xp), 1) + " " + number(y_of(100 * p.error()), 1)
                       : " H" + number(x_of(xp), 1) + " V" + number(y_of(100 * p.error()), 1);
      }
      // Carries the last level to the right edge; for a flat curve this is the whole line.
      d += " H" + number(x_of(max_percent), 1);
      s += "<path d=\"" + d + "\" fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"1.5\"/>\n";
    }
    const double ly = top + 20.0 * static_cast<double>(i) + 6;
    s += "<line x1=\"" + number(legend_x, 1) + "\" y1=\"" + number(ly, 1) + "\" x2=\"" + number(legend_x + 20, 1) +
         "\" y2=\"" + number(ly, 1) + "\" stroke=\"" + colour + "\" stroke-width=\"2\"/>\n";
    s += "<text x=\"" + number(legend_x + 26, 1) + "\" y=\"" + number(ly + 4, 1) + "\">" +
         xml_escaped(lines[i].name) +
         (above   ? " (weights carry no ranking; " + number(100 * c.points[0].error(), 2) + "%, above the chart)"
          : c.flat() ? " (weights carry no ranking)"
                     : "") +
         "</text>\n";
  }
  s += "</svg>\n";
  return s;
}

// --- Combined recognizers -------------------------------------------------------------------

const char* combine_rule_name(CombineRule rule) {
  switch (rule) {
    case CombineRule::vote:
      return "vote";
    case CombineRule::borda:
      return "borda";
    case CombineRule::oracle:
      break;
  }
  return "oracle";
}

bool parse_combine_rule(std::string_view name, CombineRule& rule) {
  // Matching against combine_rule_name keeps the two directions in agreement. `rule` is left
  // untouched when no name matches.
  for (CombineRule r : {CombineRule::vote, CombineRule::borda, CombineRule::oracle})
    if (name == combine_rule_name(r)) {
      rule = r;
      return true;
    }
  return false;
}

bool combine_rule_is_bound(CombineRule rule) { return rule == CombineRule::oracle; }

namespace {

std::string same_samples(const ProgramAnswers& first, const ProgramAnswers& other) {
  // The common lines are compared before the lengths, so a line missing in the middle is reported
  // where the logs part and not just as a different count.
  const std::size_t n = std::min(first.lines.size(), other.lines.size());
  for (std::size_t i = 0; i < n; ++i) {
    const AnswerLine &a = first.lines[i], &b = other.lines[i];
    if (a.file != b.file || a.code != b.code || a.column != b.column)
      return other.name + ": line " + std::to_string(i + 1) + " answers " + sample_text(b) + ", where " + first.name +
             " answers " + sample_text(a) + ": not the same test samples";
  }
  if (first.lines.size() != other.lines.size())
    return other.name + ": " + std::to_string(other.lines.size()) + " answers, where " + first.name + " has " +
           std::to_string(first.lines.size()) + ": not the same test samples";
  return "";
}

}  // namespace

std::string check_same_samples(const std::vector<ProgramAnswers>& programs) {
  if (programs.size() < 2) return "a combination needs at least two programs";
  if (programs.size() > kMaxPrograms) return "a combination takes at most " + std::to_string(kMaxPrograms) + " programs";
  // Comparing each log with the first is enough, as equality with it makes the others equal to one
  // another.
  for (std::size_t p = 1; p < programs.size(); ++p)
    if (std::string error = same_samples(programs[0], programs[p]); !error.empty()) return error;
  return "";
}

std::string combine_answers(CombineRule rule, const std::vector<ProgramAnswers>& programs,
                            std::vector<AnswerLine>& out) {
  // Cleared before the check, so a failed combination leaves no answers from an earlier call.
  out.clear();
  if (std::string error = check_same_samples(programs); !error.empty()) return error;
  const std::size_t n = programs[0].lines.size();
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    AnswerLine a = combined_line(programs[0].lines[i]);
    switch (rule) {
      case CombineRule::vote:
        vote(programs, i, a);
        break;
      case CombineRule::borda:
        borda(programs, i, a);
        break;
      case CombineRule::oracle:
        oracle(programs, i, a);
        break;
    }
    // The text has to be made after the rule has filled the slots, because it prints the guesses,
    // the weights and the credit.
    a.text = answers_text({a});
    a.text.pop_back();  // the line without its end, as parse_answers keeps it
    out.push_back(std::move(a));
  }
  return "";
}

std::string answers_text(const std::vector<AnswerLine>& lines) {
  std::string s;
  for (const AnswerLine& a : lines) {
    s += a.file;
    for (int v : {a.code, a.column, a.guess[0], a.weight[0], a.guess[1], a.weight[1], a.guess[2], a.weight[2]})
      s += '\t' + std::to_string(v);
    s += '\t' + number(answer_credit(a), 6) + '\n';
  }
  return s;
}

std::string disagreement(const ProgramAnswers& first, const ProgramAnswers& second, Disagreement& d) {
  // Reset first, so logs that do not match leave all counts at zero.
  d = {};
  if (std::string error = same_samples(first, second); !error.empty()) return error;
  d.samples = static_cast<long long>(first.lines.size());
  for (std::size_t i = 0; i < first.lines.size(); ++i) {
    const bool a = top1_right(first.lines[i]), b = top1_right(second.lines[i]);
    // Samples that both programs get right, or both get wrong, add to neither count.
    d.only_first += a && !b;
    d.only_second += b && !a;
  }
  return "";
}

}  // namespace gesture
