#pragma once
// Classes merged at scoring time (evaluate --merge A=B,...): a guess of A counts as right for a
// sample of B and the reverse, so that a task which takes two characters as one (the digit 0 and
// the letter O) is scored on the programs' own answers logs, none of them changed. The merged
// figures are rows of their own, "PROGRAM (merged 0=O)", beside the plain ones; the merges are
// kept in the plan (a "merge" line of evaluate.txt) so that --collect scores as the run did.

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "evalcollect.h"

namespace gesture::eval {

// Two class codes scored as one. Merges chain: 0=O,O=Q puts the three in one class.
struct Merge {
  int a = 0, b = 0;
};
using Merges = std::vector<Merge>;

// Reads "A=B,..." into `out`, each side one character of code 1 to 255 (as convert's --map takes
// its target) or that code in decimal, two digits or more ("48" is the digit 0, "0" is itself).
// Returns "" or what is wrong, beginning "--merge: ".
std::string parse_merges(std::string_view text, Merges& out);

// The merges as characters, as the merged rows are named: "0=O 1=I" (no comma, which would quote
// the name in results.csv); "" for none.
std::string merges_text(const Merges& m);

// Warns on `err` of each side of a merge that the version 1.1 programs never visit (they neither
// test nor learn it, so the merge changes no figure of theirs).
void warn_unvisited_merges(const Merges& m, std::ostream& err);

// The plan's line of the merges ("merge\t48=79,...\n"), "" for none; and the merges read back from
// the text of evaluate.txt: "" or the line that is damaged (`plan` names the file in the message).
std::string merge_plan_line(const Merges& m);
std::string read_plan_merges(std::string_view text, const std::string& plan, Merges& out);

// The rows of one program's units scored with the merges (a row per unit, then the mean of the
// folds when there are several), named "PROGRAM (merged ...)"; none when there is no merge or no
// unit of the program has answers. Times, memory and status are the unit's own.
std::vector<Row> merged_rows(const std::vector<const Outcome*>& units, const Merges& m);

// results.json's field of the merges, `"merges": [...]`, each {"a", "b", "codes": [A, B]}; and the
// page's paragraph that names them (or says every class is scored as itself).
std::string merges_json(const Merges& m);
std::string merges_html(const Merges& m);

}  // namespace gesture::eval
