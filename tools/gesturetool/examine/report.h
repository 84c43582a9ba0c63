#pragma once
// gesturetool report: how a program did, from the answers log its --answers option writes (one
// line per test sample: data file, code, column, g1, w1, g2, w2, g3, w3, credit, by tabs).

#include <ostream>
#include <string>

namespace gesture {

// Writes to `out` the credit (the mean of what the harness gives each answer), the top-1 accuracy
// (the first guess is the class), the top-3 accuracy (the class among the three guesses), all
// three per class, and the twenty most frequent (code, first guess) confusions; with `svg` not
// empty, also the confusion matrix as an SVG heat map to that file. Returns 0; 2 when the log
// cannot be read, holds a line answers_log.h refuses (named as "gesturetool report: FILE: line
// N: ...") or no line at all, or the SVG cannot be written.
int report_answers(const std::string& path, const std::string& svg, std::ostream& out, std::ostream& err);

}  // namespace gesture
