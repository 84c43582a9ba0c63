#pragma once
// report.html of gesturetool evaluate.

#include <string>
#include <vector>

#include "evalstats.h"

namespace gesture {

// Writes DIR/report.html: `tables` (HTML) first, then each program's confusion matrix as an
// inline heat map (each also drawn by report from DIR/PROGRAM/answers.tsv and kept as
// DIR/PROGRAM/confusion.svg), `details` (HTML), the contact sheets of the misrecognised samples
// and two programs compared, with the test samples embedded for the page's script (evalpage.h);
// programs without answers are left out. Sets `error` to what failed, else leaves it empty.
void write_report_page(const std::string& dir, const std::string& title, const std::string& tables,
                       const std::string& details,
                       const std::vector<std::string>& programs, const std::vector<std::vector<AnswerLine>>& answers,
                       std::string& error);

}  // namespace gesture
