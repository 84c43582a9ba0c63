#pragma once
// What an evaluation counted and what it did not: of the test files' samples, how many the
// programs were tested on and which were left out (classes the version 1.1 programs never
// visit, samples without strokes, records replaced by a later one of their class), the classes
// scored, the test classes no training file holds a sample of, and the programs that give one
// guess only (their top-3 is their top-1). Said in the summary, results.json ("counted") and
// report.html, so that a figure carries what it measured with it.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "answers_log.h"
#include "evalcheck.h"
#include "evalplan.h"

namespace gesture::eval {

struct Counted {
  long long test_samples = 0;         // every sample of the test files
  long long tested = 0;               // the samples the programs are tested on
  long long not_visited = 0;          // of classes the programs never visit
  long long without_strokes = 0;      // of visited classes, samples without a stroke
  long long replaced = 0;             // of records that a later record of the same class replaces
  std::vector<int> scored;            // codes tested
  std::vector<int> never_visited;     // codes of the test files the programs never visit
  std::vector<int> untrained;         // codes tested that no training file of the test holds a sample of
  std::vector<std::string> one_guess; // programs that name one class per sample
};

// A data file's samples as the harness stores them, and how many it holds in all.
struct FileSamples {
  TestStore store;
  long long all = 0;
};

// The counts of `units`' test files against their training files (every data file in `files`,
// by path), and the programs among `programs` whose answers (`answers`, by program) never hold a
// second or third guess.
Counted count_tested(const std::vector<Unit>& units, const std::map<std::string, FileSamples>& files,
                     const std::vector<std::string>& programs, const std::vector<std::vector<AnswerLine>>& answers);

// "a to n", "0 to 9, A to Z": the characters of `codes` (sorted) in runs of consecutive codes.
std::string class_ranges(const std::vector<int>& codes);

// 17520 as "17,520".
std::string thousands(long long n);

// The lines of the summary, the "counted" object of results.json (as ",\n  \"counted\": {...}")
// and the section of report.html.
std::string counted_summary(const Counted& c);
std::string counted_json(const Counted& c);
std::string counted_html(const Counted& c);

}  // namespace gesture::eval
