#pragma once
// What gesturetool evaluate collects of a run: each unit's outcome (its jobs' answers logs and
// score lines read back and checked), the rows of the results, the pairs of programs and the
// counts per class.

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "answers_log.h"
#include "evalplan.h"
#include "evalstats.h"

namespace gesture::eval {

struct Outcome {
  std::string program;
  int fold = 0;
  int status = -1;
  std::string error;  // why there are no numbers, or the end of a failed job's error stream
  bool ok = false;
  bool refused = false;  // it ran, but what it left is not the log of its test
  std::vector<AnswerLine> answers;
  std::string score;  // the program's score line; composed for a sharded test
  double credit = 0;
  long long top1 = 0, top3 = 0;
  double train_s = 0, test_s = 0, wall_s = 0;
  long long rss_kb = 0;
};

struct Row {  // one line of results: a program on one fold, or its mean over the folds
  std::string program, fold, status, score, error;
  long long samples = 0;
  double credit = 0, top1 = NAN, top3 = NAN, top1_sd = NAN, top3_sd = NAN;
  Interval top1_ci{NAN, NAN}, top3_ci{NAN, NAN};
  double rate = NAN, train_s = NAN, test_s = NAN, wall_s = NAN;
  long long rss_kb = 0;
  bool ok = false;
  // The area under the risk-coverage curve, answers ranked by the first weight and by the margin.
  double aurc_first = NAN, aurc_margin = NAN;
  std::vector<std::string> combines;  // a combination's programs, in its order
  // Ran and was read, but tested no sample (a test file of codes the harness never visits): no figure.
  bool untested() const { return ok && samples == 0; }
  // Over writers (evalwriters.h): how many, and the cluster-bootstrap intervals; 0 and NaN by sample only.
  long long writers = 0;
  Interval top1_writers{NAN, NAN}, top3_writers{NAN, NAN};
};

struct Pair {
  std::string a, b;
  long long samples = 0, a_only = 0, b_only = 0;
  double p = 1;
  // Holm over all pairs; then the paired test over writers (evalwriters.h), NaN by sample only.
  double p_holm = NAN;
  long long writers = 0;
  double difference = NAN;  // top-1 of a minus that of b
  Interval difference_ci{NAN, NAN};
  double writers_p = NAN, writers_p_holm = NAN;
  bool writers_exact = true;
  // Whether a and b differ at 0.05 after Holm: over writers where there are, else over samples.
  bool differ = false;
};

struct ClassCounts {
  long long samples = 0, top1 = 0, top3 = 0;
};

// A unit's jobs read back; a job whose answers log or score line is not that of its test (cut,
// doubled, foreign, out of range, or not what its own score line says) refuses the unit.
Outcome collect_unit(const std::string& dir, const Unit& u, const TestStore& store);

// The lines again as a log, for the merged log of a sharded unit.
std::string answers_text(const std::vector<AnswerLine>& lines);

// The row of one unit.
Row row_of(const Outcome& o);

// The mean over the folds that tested a sample, with the sample standard deviation as its spread.
Row mean_row(const std::string& program, const std::vector<Row>& all_folds);

// Every two programs that both have answers, on the samples both answered (fold, file, code, column).
std::vector<Pair> pairwise(const std::vector<std::string>& programs,
                           const std::vector<std::vector<const Outcome*>>& by_program);

// Samples, top-1 and top-3 per class, for each program's answers.
std::vector<std::map<int, ClassCounts>> per_class(const std::vector<std::vector<AnswerLine>>& answers);

}  // namespace gesture::eval
