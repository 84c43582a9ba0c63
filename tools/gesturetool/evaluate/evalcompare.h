#pragma once
// Two evaluations compared sample by sample: `gesturetool compare OLD_DIR NEW_DIR` and
// `gesturetool evaluate --baseline OLD_DIR`. Programs are matched by name; samples by the name of
// their test file (not its directory), their code and their column, and are the same sample only
// when their ink is too (the checksum in answers.csv): a sample replaced by another under the same
// name, code and column is a sample of one run only. Per program and per class, the change in
// top-1 on the samples both runs tested, with the exact McNemar test; the samples whose first
// guess changed (right to wrong, wrong to right, wrong to another wrong); the samples of one run
// only; and what else the two runs differ in, from their manifests.

#include <ostream>

#include "answers_log.h"
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gesture::eval {

struct Comparison;

// What compare writes: changes.csv (a row per changed sample, and per sample of one run only),
// compare.csv (per program and per class), the text it prints and the page's section.
struct ComparisonFiles {
  std::string changes_csv, compare_csv, text, html;
};

// Compares the evaluations in `old_dir` and `new_dir` (their answers.csv and results.json),
// naming them `old_shown` and `new_shown`. Returns "" or what cannot be read.
std::string compare_evaluations(const std::string& old_dir, const std::string& old_shown, const std::string& new_dir,
                                const std::string& new_shown, ComparisonFiles& files);

// The files compare writes into its -o DIR (and evaluate --baseline into its own).
inline constexpr const char* kCompareFiles[] = {"changes.csv", "compare.csv", "compare.html"};

// The files every collect writes beside its tables: answers.csv and confusion_PROGRAM.csv of each
// program that has answers, as (name, text). Returns "" or a test file that cannot be read.
std::string answers_files(const std::vector<std::string>& programs,
                          const std::vector<std::vector<AnswerLine>>& answers,
                          std::vector<std::pair<std::string, std::string>>& files);

// "" when `baseline` is "" or an evaluation that can be compared with one written into `dir`
// (resolved): it has an answers.csv and is not `dir` itself.
std::string baseline_check(const std::string& baseline, const std::string& dir);

// gesturetool compare OLD_DIR NEW_DIR [-o DIR]: prints the comparison; with -o writes changes.csv,
// compare.csv and compare.html into DIR (made when missing; one holding anything else is refused).
// Returns 0, or 2 for a wrong command line, an evaluation that cannot be read or a DIR refused.
int compare_command(std::span<const std::string_view> args, std::ostream& out, std::ostream& err);

}  // namespace gesture::eval
