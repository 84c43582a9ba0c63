// Error-reject curves and combined recognizers on answers logs worked out by hand.

#include "answersanalysis.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "xml.h"

namespace gesture {
namespace {

std::vector<AnswerLine> parsed(const std::string& text) {
  std::vector<AnswerLine> lines;
  EXPECT_EQ(parse_answers(text, lines), "");
  return lines;
}

// Three programs on six samples: codes 48 (columns 1-3) and 49 (columns 1-3). Right by the first
// guess: a on 48/1, 48/3, 49/1; b on 48/1, 49/1, 49/2; c on 49/2, 49/3. No one is right on 48/2.
const char* const kA =
    "t.dat\t48\t1\t48\t90\t49\t10\t-1\t0\t0.900000\n"   // right, w1 90, margin 0.8
    "t.dat\t48\t2\t49\t50\t48\t40\t-1\t0\t0.444444\n"   // wrong, w1 50, margin 1/9
    "t.dat\t48\t3\t48\t50\t49\t50\t-1\t0\t0.500000\n"   // right, w1 50, margin 0
    "t.dat\t49\t1\t49\t90\t48\t30\t50\t10\t0.692308\n"  // right, w1 90, margin 0.5
    "t.dat\t49\t2\t48\t50\t49\t30\t-1\t0\t0.375000\n"   // wrong, w1 50, margin 0.25
    "t.dat\t49\t3\t-1\t0\t-1\t0\t-1\t0\t0.000000\n";    // no guess: below every other answer
// Every first weight 100: no ranking by the first weight; by the margin 49/1 (no second guess) is 1.
const char* const kB =
    "t.dat\t48\t1\t48\t100\t49\t100\t50\t100\t0.333333\n"
    "t.dat\t48\t2\t49\t100\t48\t100\t-1\t0\t0.500000\n"
    "t.dat\t48\t3\t49\t100\t48\t100\t-1\t0\t0.500000\n"
    "t.dat\t49\t1\t49\t100\t-1\t0\t-1\t0\t1.000000\n"
    "t.dat\t49\t2\t49\t100\t48\t100\t-1\t0\t0.500000\n"
    "t.dat\t49\t3\t48\t100\t49\t100\t-1\t0\t0.500000\n";
const char* const kC =
    "t.dat\t48\t1\t49\t5\t48\t3\t49\t2\t0.300000\n"  // names 49 twice
    "t.dat\t48\t2\t50\t9\t49\t1\t48\t1\t0.090909\n"
    "t.dat\t48\t3\t49\t7\t50\t2\t-1\t0\t0.000000\n"
    "t.dat\t49\t1\t48\t4\t49\t4\t-1\t0\t0.500000\n"
    "t.dat\t49\t2\t49\t6\t-1\t0\t-1\t0\t1.000000\n"
    "t.dat\t49\t3\t49\t8\t48\t1\t-1\t0\t0.888889\n";

std::vector<ProgramAnswers> fixture() { return {{"a", parsed(kA)}, {"b", parsed(kB)}, {"c", parsed(kC)}}; }

struct Point {
  long long rejected, kept, errors;
  bool operator==(const Point&) const = default;
};

std::vector<Point> points(const RejectCurve& c) {
  std::vector<Point> p;
  for (const RejectPoint& r : c.points) p.push_back({r.rejected, r.kept, r.errors});
  return p;
}

TEST(RejectCurve, PointsReadingsAndAreaWorkedByHand) {
  const auto a = parsed(kA), b = parsed(kB);
  const struct {
    const char* what;
    const std::vector<AnswerLine>& log;
    Ranking ranking;
    std::vector<Point> points;
    double error_at_20;  // each smaller share reads the whole log: 3/6
    double aurc;
    bool flat;
  } cases[] = {
      // No guess, then the three at 50 together (one right), then the two at 90.
      // AURC = 2/6 * 0/2 + 3/6 * 2/5 + 1/6 * 3/6 = 17/60; 20% of 6 is 1.2 answers: the first group.
      {"a, first weight", a, Ranking::first_weight, {{0, 6, 3}, {1, 5, 2}, {4, 2, 0}}, 2.0 / 5, 17.0 / 60, false},
      // No ties: (0 + 0 + 1/3 + 2/4 + 2/5 + 3/6) / 6 = 13/45.
      {"a, margin", a, Ranking::margin,
       {{0, 6, 3}, {1, 5, 2}, {2, 4, 2}, {3, 3, 1}, {4, 2, 0}, {5, 1, 0}}, 2.0 / 5, 13.0 / 45, false},
      // One group: drawn flat, every share reads 3/6, the area is the error.
      {"b, first weight", b, Ranking::first_weight, {{0, 6, 3}}, 3.0 / 6, 3.0 / 6, true},
      // Five at margin 0 (three wrong), then 49/1 at 1: 1/6 * 0 + 5/6 * 3/6; 20% cannot take the five.
      {"b, margin", b, Ranking::margin, {{0, 6, 3}, {5, 1, 0}}, 3.0 / 6, 15.0 / 36, false},
  };
  for (const auto& c : cases) {
    const RejectCurve curve = reject_curve(c.log, c.ranking);
    EXPECT_EQ(points(curve), c.points) << c.what;
    EXPECT_EQ(curve.flat(), c.flat) << c.what;
    EXPECT_NEAR(aurc(curve), c.aurc, 1e-15) << c.what;
    for (int percent : kRejectReadings) {
      const double expected = percent < 20 ? 3.0 / 6 : c.error_at_20;
      EXPECT_EQ(read_curve(curve, percent).error(), expected) << c.what << " at " << percent << "%";
    }
    // The order of the answers, and so of equal confidences, changes nothing.
    std::vector<AnswerLine> reordered(c.log.rbegin(), c.log.rend());
    std::rotate(reordered.begin(), reordered.begin() + 2, reordered.end());
    EXPECT_EQ(points(reject_curve(reordered, c.ranking)), c.points) << c.what;
  }
  // A share read exactly at a group's end takes the group: 1 of 6 rejected is 16.67%, 1 of 100 is 1%.
  EXPECT_EQ(read_curve(reject_curve(a, Ranking::first_weight), 17).rejected, 1);
  std::vector<AnswerLine> hundred(100, a[0]);
  hundred[0] = a[5];
  EXPECT_EQ(read_curve(reject_curve(hundred, Ranking::first_weight), 1).rejected, 1);
  EXPECT_EQ(read_curve(reject_curve(hundred, Ranking::first_weight), 1).error(), 0.0);
  // An empty log has no curve.
  const RejectCurve empty = reject_curve({}, Ranking::margin);
  EXPECT_TRUE(empty.points.empty());
  EXPECT_EQ(aurc(empty), 0.0);
  EXPECT_EQ(read_curve(empty, 10).kept, 0);
}

TEST(RejectCurve, ChartIsWellFormedWithEscapedNamesAndSaysWhichLineIsFlat) {
  const std::vector<ChartLine> lines = {{"a<b & \"c\"", reject_curve(parsed(kA), Ranking::first_weight)},
                                        {"b", reject_curve(parsed(kB), Ranking::first_weight)}};
  const std::string svg = reject_chart_svg(lines, Ranking::first_weight, 20);
  XmlElement root;
  int line = 0;
  std::string error;
  ASSERT_TRUE(parse_xml(svg, root, line, error)) << line << ": " << error << "\n" << svg;
  EXPECT_EQ(root.name, "svg");
  EXPECT_NE(svg.find("a&lt;b &amp; &quot;c&quot;</text>"), std::string::npos) << svg;
  EXPECT_NE(svg.find(">b (weights carry no ranking)</text>"), std::string::npos) << svg;
  EXPECT_EQ(svg.find("a&lt;b &amp; &quot;c&quot; (weights"), std::string::npos) << svg;
  EXPECT_NE(svg.find(">share rejected (%)</text>"), std::string::npos);
  EXPECT_NE(svg.find(">error of the kept answers (%)</text>"), std::string::npos);
  EXPECT_NE(svg.find("ranked by the first weight"), std::string::npos);
  // The plot runs from x = 64 to 544 for 0 to 20%; errors up to 50%: y = 294 at 0, 34 at 50%.
  // a rejects 1 of 6 (16.7%: x 464) and then keeps 2/5; its third point, 4 of 6, is off the chart.
  EXPECT_NE(svg.find("d=\"M64.0 34.0 H464.0 V86.0 H544.0\""), std::string::npos) << svg;
  EXPECT_NE(svg.find("d=\"M64.0 34.0 H544.0\""), std::string::npos) << svg;
  // A level far above the ranked lines keeps out of their scale: one wrong answer of 100 gives 0 to
  // 1%, and b's 50% is named in the legend instead of drawn.
  std::vector<AnswerLine> hundred(100, parsed(kA)[0]);
  hundred[0] = parsed(kA)[1];
  const std::string scaled = reject_chart_svg({{"few", reject_curve(hundred, Ranking::first_weight)}, lines[1]},
                                              Ranking::first_weight, 20);
  EXPECT_NE(scaled.find(">b (weights carry no ranking; 50.00%, above the chart)</text>"), std::string::npos)
      << scaled;
  EXPECT_NE(scaled.find("d=\"M64.0 34.0 H88.0 V294.0 H544.0\""), std::string::npos) << scaled;
  EXPECT_EQ(scaled.find("d=\"M64.0 34.0 H544.0\""), std::string::npos) << scaled;
}

TEST(Combine, EachRuleGivesTheAnswersWorkedByHand) {
  const struct {
    CombineRule rule;
    const char* log;
  } cases[] = {
      // Votes of the first guesses; 48/2: 49 twice, 50 once, no slot for 48; 49/3: a has none,
      // b's 48 and c's 49 tie and b is listed first.
      {CombineRule::vote,
       "t.dat\t48\t1\t48\t2\t49\t1\t-1\t0\t0.666667\n"
       "t.dat\t48\t2\t49\t2\t50\t1\t-1\t0\t0.000000\n"
       "t.dat\t48\t3\t49\t2\t48\t1\t-1\t0\t0.333333\n"
       "t.dat\t49\t1\t49\t2\t48\t1\t-1\t0\t0.666667\n"
       "t.dat\t49\t2\t49\t2\t48\t1\t-1\t0\t0.666667\n"
       "t.dat\t49\t3\t48\t1\t49\t1\t-1\t0\t0.500000\n"},
      // 48/1: 48 3+3+2, 49 2+2+3 (c's second 49 not counted), 50 1; 49/3: 48 and 49 both 5 points,
      // a names neither, b ranks 48 first.
      {CombineRule::borda,
       "t.dat\t48\t1\t48\t8\t49\t7\t50\t1\t0.500000\n"
       "t.dat\t48\t2\t49\t8\t48\t5\t50\t3\t0.312500\n"
       "t.dat\t48\t3\t49\t8\t48\t5\t50\t2\t0.333333\n"
       "t.dat\t49\t1\t49\t8\t48\t5\t50\t1\t0.571429\n"
       "t.dat\t49\t2\t49\t8\t48\t5\t-1\t0\t0.615385\n"
       "t.dat\t49\t3\t48\t5\t49\t5\t-1\t0\t0.500000\n"},
      // The class when any first guess is it; 48/2: a's first guess, credit 0.
      {CombineRule::oracle,
       "t.dat\t48\t1\t48\t1\t-1\t0\t-1\t0\t1.000000\n"
       "t.dat\t48\t2\t49\t1\t-1\t0\t-1\t0\t0.000000\n"
       "t.dat\t48\t3\t48\t1\t-1\t0\t-1\t0\t1.000000\n"
       "t.dat\t49\t1\t49\t1\t-1\t0\t-1\t0\t1.000000\n"
       "t.dat\t49\t2\t49\t1\t-1\t0\t-1\t0\t1.000000\n"
       "t.dat\t49\t3\t49\t1\t-1\t0\t-1\t0\t1.000000\n"},
  };
  for (const auto& c : cases) {
    std::vector<AnswerLine> out;
    ASSERT_EQ(combine_answers(c.rule, fixture(), out), "") << combine_rule_name(c.rule);
    EXPECT_EQ(answers_text(out), c.log) << combine_rule_name(c.rule);
    // Each line reads back as the same answer, its text as parse_answers keeps it.
    const auto back = parsed(c.log);
    ASSERT_EQ(back.size(), out.size());
    for (std::size_t k = 0; k < out.size(); ++k) EXPECT_EQ(out[k].text, back[k].text);
  }
  // Listed c, a, b, the ties of 49/3 go to c: 49 first in both rules.
  const auto f = fixture();
  const std::vector<ProgramAnswers> reordered = {f[2], f[0], f[1]};
  std::vector<AnswerLine> out;
  ASSERT_EQ(combine_answers(CombineRule::vote, reordered, out), "");
  EXPECT_EQ(out[5].text, "t.dat\t49\t3\t49\t1\t48\t1\t-1\t0\t0.500000");
  ASSERT_EQ(combine_answers(CombineRule::borda, reordered, out), "");
  EXPECT_EQ(out[5].text, "t.dat\t49\t3\t49\t5\t48\t5\t-1\t0\t0.500000");
  EXPECT_TRUE(combine_rule_is_bound(CombineRule::oracle));
  EXPECT_FALSE(combine_rule_is_bound(CombineRule::vote));
  EXPECT_FALSE(combine_rule_is_bound(CombineRule::borda));
  CombineRule rule{};
  EXPECT_TRUE(parse_combine_rule("borda", rule));
  EXPECT_EQ(rule, CombineRule::borda);
  EXPECT_FALSE(parse_combine_rule("sum", rule));
}

TEST(Combine, LogsOfOtherSamplesAreRefused) {
  const auto f = fixture();
  auto other_column = f[1], shorter = f[2], other_file = f[1];
  other_column.lines[3].column = 4;
  shorter.lines.pop_back();
  other_file.lines[0].file = "u.dat";
  const struct {
    std::vector<ProgramAnswers> programs;
    const char* error;
  } cases[] = {
      {{f[0], other_column}, "b: line 4 answers t.dat code 49 column 4, where a answers t.dat code 49 column 1: "
                             "not the same test samples"},
      {{f[0], f[1], shorter}, "c: 5 answers, where a has 6: not the same test samples"},
      {{other_file, f[0]}, "a: line 1 answers t.dat code 48 column 1, where b answers u.dat code 48 column 1: "
                           "not the same test samples"},
      {{f[0]}, "a combination needs at least two programs"},
  };
  for (const auto& c : cases) {
    std::vector<AnswerLine> out;
    EXPECT_EQ(combine_answers(CombineRule::vote, c.programs, out), c.error);
    EXPECT_TRUE(out.empty());
  }
  Disagreement d;
  EXPECT_EQ(disagreement(f[0], shorter, d), "c: 5 answers, where a has 6: not the same test samples");
}

TEST(Combine, DisagreementIsTheShareWhereExactlyOneIsRight) {
  const auto f = fixture();
  const struct {
    std::size_t first, second;
    long long only_first, only_second;
  } cases[] = {
      {0, 1, 1, 1},  // a alone on 48/3, b alone on 49/2
      {0, 2, 3, 2},  // a on 48/1, 48/3, 49/1; c on 49/2, 49/3
      {1, 2, 2, 1},  // b on 48/1, 49/1; c on 49/3 (both on 49/2)
  };
  for (const auto& c : cases) {
    Disagreement d;
    ASSERT_EQ(disagreement(f[c.first], f[c.second], d), "");
    EXPECT_EQ(d.samples, 6);
    EXPECT_EQ(d.only_first, c.only_first) << f[c.first].name << " " << f[c.second].name;
    EXPECT_EQ(d.only_second, c.only_second) << f[c.first].name << " " << f[c.second].name;
    EXPECT_EQ(d.share(), static_cast<double>(c.only_first + c.only_second) / 6);
  }
}

}  // namespace
}  // namespace gesture
