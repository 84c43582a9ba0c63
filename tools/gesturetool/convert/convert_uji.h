#pragma once
// Reader of the UJI pen character text format:
//   WORD <label> <id>        a sample; the id ("trn_UJI_W01-01") names the writer ("W01") and,
//                            by "trn_" or "tst_", the training or test partition
//   NUMSTROKES <n>
//   POINTS <k> # x y x y ... one line per stroke, k points
// with "//" comment lines and blank lines between.

#include <string>
#include <string_view>

#include "ink.h"

namespace gesture {

// Appends the samples of `text` (the contents of `file`) to `out`, each with the file as its
// source. A sample that does not follow the layout goes to out.problems and reading goes on at
// the next WORD line.
void read_uji(std::string_view text, const std::string& file, InkSet& out);

}  // namespace gesture
