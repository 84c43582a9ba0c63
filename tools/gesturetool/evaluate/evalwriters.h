#pragma once
// evaluate over writers: the test file's sample table (NAME.samples.tsv) names every sample's
// writer, and the figures that take the writer as the unit (writerstats.h) stand beside those
// over samples: per_writer.csv, cluster-bootstrap intervals in the results, the paired test over
// writers for every pair, Holm's correction over all pairs for both tests, and over folds
// Friedman's test with the Nemenyi critical difference. Without a table that matches, evaluate
// says that its figures are by sample only.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "evalcollect.h"
#include "evalplan.h"
#include "samples.h"

namespace gesture::eval {

// A test file's sample table as --collect found it.
struct TestTable {
  std::string test;  // the test file
  std::string path;  // its table
  TableState state = TableState::kAbsent;
  std::string why;  // kUnusable: what is wrong
  bool planned = true;  // false: a plan of an earlier gesturetool, which names no table
  SampleTable table;
  // Store slot -> the table row of column 1 of its last record (a later record replaces an earlier one).
  std::map<int, std::size_t> first_row;
  // The writer (index in table.writers) of the sample of `code` in `column`; -1 when there is none.
  long long writer_of(int code, int column) const;
};

// The tables of the test files `tests` as the plan finds them: there and fingerprinted, or not
// there. "" or why one cannot be read (a FIFO, a directory or an unreadable file at its name).
std::string plan_tables(const std::vector<std::string>& tests, PlannedTables& out);

// Reads the table beside the test file `test` (its bytes `bytes`, unchanged since the plan) and
// checks it against the test file. A table that changed, came or went since the plan is an
// error, as a changed data file is. A plan that names no table for the file (an earlier
// gesturetool's) leaves it absent.
std::string read_test_table(const std::string& test, std::string_view bytes, const PlannedTables& planned,
                            TestTable& t);

struct WriterResults {
  bool by_writer = false;  // every test file's table matched
  std::string per_writer_csv;
  std::string json;     // members for results.json, each line starting ",\n  "
  std::string summary;  // lines for the summary evaluate prints
  std::string html;     // sections of report.html
};

// The figures over writers for the programs' outcomes (`by_program`: each program's units, empty
// for a program that failed), filling the writer fields of `rows` (a fold's row from its writers,
// a "pooled" row from all folds' writers) and of `pairs` (the paired test over writers and Holm
// for both tests). `folds` is the number of folds (0 without --folds).
WriterResults writer_results(const std::vector<std::string>& programs,
                             const std::vector<std::vector<const Outcome*>>& by_program,
                             const std::map<std::string, TestTable>& tables, int folds, std::vector<Row>& rows,
                             std::vector<Pair>& pairs);

// The row of all folds' samples together: summed samples and credit, top-1 and top-3 over them
// with their Wilson intervals. Not ok (no figure) when a fold failed.
Row pooled_row(const std::string& program, const std::vector<const Outcome*>& folds);

}  // namespace gesture::eval
