#pragma once
// gesturetool table DIR1 DIR2 ...: the top-1 of each program on each evaluation, a program per row
// and an evaluation (a data set) per column, as CSV, Markdown or LaTeX. The figures are those of
// each DIR's results.csv: a test's top-1 with its Wilson interval, or the mean over folds with
// its standard deviation.

#include <ostream>
#include <span>
#include <string_view>

namespace gesture::eval {

// Returns 0; 2 for a wrong command line, a results.csv that cannot be read or an output that
// cannot be written.
int table_command(std::span<const std::string_view> args, std::ostream& out, std::ostream& err);

}  // namespace gesture::eval
