#pragma once
// The answers log the programs write with --answers, read by every command that reads one
// (report, evaluate and its --collect, the evaluation's page): one line reader, one verdict per
// line, and the rules that turn a line into numbers (no guess, credit, top-1, top-3).
//
// A line is "FILE\tCODE\tCOLUMN\tG1\tW1\tG2\tW2\tG3\tW3\tCREDIT\n", the credit as "%.6f". It is a
// record of what the harness wrote: any line the harness can write is read, whatever its weights
// (a negative weight gives a credit above 1 or below 0), and a credit that is not the one its
// guesses and weights give is not.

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

// Reads one line (without its end; `ended` false for a last line without "\n"): "" or what is
// wrong with it ("cut short (no line end)", "expected 10 fields separated by tabs, got N", "code:
// expected a 16-bit integer, got '...'", "credit: expected a number, got '...'", "credit X where
// the weights give Y"). Every field of `a` is set when the line is read.
std::string parse_answer_line(std::string_view line, bool ended, AnswerLine& a);

// Fills `lines` from the text of a log; returns "" or "line N: what is wrong".
std::string parse_answers(std::string_view text, std::vector<AnswerLine>& lines);

// A guess slot left as preset (-1) or a code 0 with weight 0 names no class: the harness presets
// -1, and corrtest answers 0 when it holds no prototype of the sample's stroke count.
bool is_no_guess(int guess, int weight);

// The first guess's class, or -1 for no guess.
int first_guess(const AnswerLine& a);

// Whether the first guess, or one of the three, is the sample's class.
bool top1_right(const AnswerLine& a);
bool top3_right(const AnswerLine& a);

// The credit the harness gives the answer (its own rule), so that sums agree to the last bit.
double answer_credit(const AnswerLine& a);

// The numbers of a set of answers: samples, summed credit, answers right first and in the three.
struct AnswerTally {
  long long samples = 0, top1 = 0, top3 = 0;
  double credit = 0;
  void add(const AnswerLine& a);
};

// Shard logs in the order of their column ranges, joined in the order the harness visits one
// unsharded test line: by code, and within a code by column (a stable merge by code).
std::vector<AnswerLine> merge_shards(const std::vector<std::vector<AnswerLine>>& shards);

// "Score: R/T = P%" as the harness prints it, from the summed credit and the number of answers.
std::string score_text(double right, double total);

}  // namespace gesture
