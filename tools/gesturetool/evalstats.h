#pragma once
// The numbers of `gesturetool evaluate`: answers logs read and merged, the credit of an answer as
// the harness gives it, confidence intervals and the exact test that tells two programs apart.

#include <string>
#include <string_view>
#include <vector>

namespace gesture {

// One line of an answers log; `text` is the whole line without its end, kept for merging.
struct AnswerLine {
  std::string text;
  std::string file;
  int code = 0, column = 0;
  int guess[3] = {-1, -1, -1};
  int weight[3] = {0, 0, 0};
};

// Fills `lines` from the text of a log; returns "" or "line N: what is wrong" (a malformed line,
// a number out of 16 bits, a last line without its end).
std::string parse_answers(std::string_view text, std::vector<AnswerLine>& lines);

// A guess slot left as preset (-1) or a code 0 with weight 0 names no class.
bool is_no_guess(int guess, int weight);

// Whether the first guess, or one of the three, is the sample's class.
bool top1_right(const AnswerLine& a);
bool top3_right(const AnswerLine& a);

// The credit the harness gives the answer: the weight of the first guess equal to the code over
// the sum of the three weights, computed the same way, so that sums agree to the last bit.
double answer_credit(const AnswerLine& a);

// Shard logs in the order of their column ranges, joined in the order the harness visits one
// unsharded test line: by code, and within a code by column (a stable merge by code).
std::vector<AnswerLine> merge_shards(const std::vector<std::vector<AnswerLine>>& shards);

// "Score: R/T = P%" as the harness prints it, from the summed credit and the number of answers.
std::string score_text(double right, double total);

struct Interval {
  double low = 0, high = 0;
};

// The Wilson score interval of k successes in n trials at 95% (z = 1.96); {0, 0} when n is 0.
Interval wilson95(long long k, long long n);

// Two-sided exact McNemar test: b samples only the first program got right, c only the second;
// the binomial probability of a split at least as uneven as this one. 1 when b + c is 0.
double mcnemar_exact(long long b, long long c);

}  // namespace gesture
