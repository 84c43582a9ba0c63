#pragma once
// report.html of gesturetool evaluate.

#include <string>
#include <vector>

#include "evalstats.h"

namespace gesture {

// Writes DIR/report.html: `tables` (HTML) first, then each program's confusion heat map (drawn
// by report from DIR/PROGRAM/answers.tsv, kept as DIR/PROGRAM/confusion.svg), `details` (HTML),
// and each program's contact sheet of its misrecognised samples; programs without answers are
// left out. Sets `error` to what failed, else leaves it empty.
void write_report_page(const std::string& dir, const std::string& title, const std::string& tables,
                       const std::string& details,
                       const std::vector<std::string>& programs, const std::vector<std::vector<AnswerLine>>& answers,
                       std::string& error);

}  // namespace gesture
