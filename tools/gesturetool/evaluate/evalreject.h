#pragma once
// What evaluate reads out of the answers logs beyond top-1 and top-3 (answersanalysis.h): the
// error-reject table reject.csv, and the page's error-reject charts and table and the programs'
// pairwise disagreement. Each program's answers are those of all its folds together, as its
// DIR/PROGRAM/answers.tsv holds them; programs without answers are left out.

#include <string>
#include <vector>

#include "answers_log.h"

namespace gesture::eval {

// reject.csv: per program, ranking (first_weight, margin) and share asked (0, 1, 2, 5, 10, 20%),
// the share actually rejected (whole tie groups, never more than asked), the answers kept, the
// error of those, and whether the weights carry no ranking.
std::string reject_csv(const std::vector<std::string>& programs, const std::vector<std::vector<AnswerLine>>& answers);

// The page's section: a chart per ranking (a line per program) and the table of reject.csv with
// each program's area under the risk-coverage curve.
std::string reject_html(const std::vector<std::string>& programs, const std::vector<std::vector<AnswerLine>>& answers);

// The page's table of every two programs' disagreement: the share of the samples where exactly
// one of the two is right by its first guess.
std::string disagreement_html(const std::vector<std::string>& programs,
                              const std::vector<std::vector<AnswerLine>>& answers);

}  // namespace gesture::eval
