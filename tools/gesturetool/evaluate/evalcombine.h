#pragma once
// Combined recognizers in gesturetool evaluate (`--combine RULE[:P1+P2+...]`): the rules as the
// options and the plan give them, and each rule's answers built fold by fold from its programs'
// answers, so that it is scored, tested and drawn like a program. The rules themselves are those
// of answersanalysis.h.

#include <string>
#include <string_view>
#include <vector>

#include "answersanalysis.h"
#include "evalcollect.h"
#include "evalplan.h"

namespace gesture::eval {

struct Combination {
  CombineRule rule = CombineRule::vote;
  std::vector<std::string> programs;  // in the order given; empty until filled with every program evaluated
  std::string name() const { return combine_rule_name(rule); }
  bool bound() const { return combine_rule_is_bound(rule); }
};

// Reads "RULE" or "RULE:P1+P2+..." into `c`; "" or what is wrong with it.
std::string parse_combination(std::string_view value, Combination& c);

// Checks the combinations against the programs evaluated and gives those that name none every
// one of them: a rule given once, named as no program is (its answers go to DIR/RULE), of at
// least two programs, each evaluated and named once. "" or what is wrong.
std::string check_combinations(std::vector<Combination>& combinations, const std::vector<std::string>& programs);

// The plan's lines of the combinations, "combine RULE P1+P2+..." with tabs.
std::string combination_plan_lines(const std::vector<Combination>& combinations);

// The combinations of DIR/evaluate.txt, checked against the programs of its units as the options
// are; "" or the line that is damaged.
std::string read_plan_combinations(const std::string& dir, const std::vector<Unit>& units,
                                   std::vector<Combination>& combinations);

// The directories below DIR that the combinations' answers logs go to: RULE, and RULE/fold-F of
// each fold of the units.
std::vector<std::string> combination_dirs(const std::vector<Combination>& combinations, const std::vector<Unit>& units);

// Appends to `outcomes` (the units' outcomes) each combination's outcome on every fold the units
// have, from its programs' outcomes of that fold; one whose program has no answers there has none
// ("not combined").
void add_combined_outcomes(const std::vector<Combination>& combinations, std::vector<Outcome>& outcomes);

// The status of a combination's row: "combined", "bound" for the oracle, "not combined".
void mark_combined_rows(const std::vector<Combination>& combinations, std::vector<Row>& rows);

// Writes each combined outcome's answers log to DIR/RULE/answers.tsv (with folds,
// DIR/RULE/fold-F/answers.tsv); "" or what could not be written.
std::string write_combined_logs(const std::string& dir, const std::vector<Combination>& combinations,
                                const std::vector<Outcome>& outcomes);

// The sentence that names the bounds among the combinations as such; "" when there is none.
std::string bound_note(const std::vector<Combination>& combinations);

}  // namespace gesture::eval
