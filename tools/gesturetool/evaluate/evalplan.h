#pragma once
// The plan of gesturetool evaluate, as --plan writes it and --collect and --job read it back: the
// units (a program on one train/test pair, its test in shards of column ranges, a fold of
// --folds), their job directories and job.txt, and the data files as the plan found them.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "evalcheck.h"

namespace gesture::eval {

inline constexpr const char* kPlanFile = "evaluate.txt";
inline constexpr const char* kPlanHead = "gesturetool evaluate plan 1";
inline constexpr int kLastColumn = 32767;  // the harness's columns are 16-bit
inline constexpr int kMaxRepeats = 1000;   // of each run of a learning curve

struct Unit {
  std::string program;
  int fold = 0;  // from 1 with --folds; 0 without
  std::vector<std::pair<int, int>> ranges;  // test columns of each shard
  std::string test;
  std::vector<std::string> train;
  // A run of a learning curve (--train-per-class): trained on `trained` samples, at most
  // `per_class` of each class, drawn with `seed` for repeat `repeat`; 0 for a plain unit.
  int per_class = 0, repeat = 0;
  unsigned long long seed = 0;
  long long trained = 0;
};

// The data files as the plan found them, in the order given: TRAIN, TEST or the folds.
using PlannedData = std::vector<std::pair<std::string, Fingerprint>>;

// The sample table beside each test file as the plan found it: there (with its fingerprint) or
// not, so that --collect notices one that changed, came or went.
struct PlannedTable {
  std::string path;  // the table's path, sample_table_path() of its test file
  bool present = false;
  Fingerprint fingerprint;
};
using PlannedTables = std::vector<PlannedTable>;

struct DataFile {
  std::string path;
  std::map<int, int> columns;  // store slot -> instances; a later record of a slot replaces an earlier one
  long long samples = 0;
  Fingerprint fingerprint;
};

// What evaluate reads back of its own directories: regular files only (a FIFO or a device put in
// a file's place is refused without waiting on it).
std::string slurp(const std::string& path, bool& ok);
std::string slurp(const std::string& path);

// A program name evaluate plans: letters, digits, "_", "-" and ".", not "." or "..".
bool valid_program_name(std::string_view n);

// DIR/PROGRAM, or DIR/PROGRAM/fold-F, or DIR/PROGRAM/nN-rR for a run of a learning curve; a
// sharded unit's jobs in its shard-S below.
std::string unit_dir(const std::string& dir, const Unit& u);
std::string job_dir(const std::string& dir, const Unit& u, std::size_t shard);

// evaluate.txt: its head, a line per data file, a line per unit (a run of a learning curve with
// a line "learn" before it), a line per test file's sample table.
std::string plan_text(const std::vector<Unit>& units, const PlannedData& data, const PlannedTables& tables = {});

// Reads DIR/evaluate.txt, checking every name that comes back from it: program names that name a
// directory of DIR and nothing else, folds and shards in the bounds evaluate plans, column ranges
// that cover the columns in order, and test files among the plan's data files. A plan of an
// earlier gesturetool names no sample tables.
std::string read_plan(const std::string& dir, std::vector<Unit>& units, PlannedData& data,
                      PlannedTables* tables = nullptr);

// Reads the file once, for its size, SHA-256 and the columns of each code, in memory of about the
// file's size (the samples are counted, not kept).
std::string load_data(const std::string& given, DataFile& d);

// S column ranges of about equal numbers of samples (fewer when the file has fewer columns).
std::vector<std::pair<int, int>> column_ranges(const DataFile& d, int shards);

// Estimated seconds a program takes per tested sample, training included (each shard trains in
// full), from the programs' runs on the UNIPEN lower-case files; a program not measured counts as
// corrtest, and nettest, never sharded, as the longest.
double cost_per_sample(std::string_view program);

// Shards of each unit when --shards is not given, from the units' estimated seconds `costs`: a
// unit gets about its share of `parallel` slots (cost / (sum of costs / parallel), rounded), at
// most `parallel` and never shards shorter than kShortestShard; cheap units stay whole.
inline constexpr double kShortestShard = 0.25;
std::vector<int> shards_by_cost(const std::vector<double>& costs, int parallel);

// job.txt of a job: its program's name and path (the data files' lines follow).
std::string job_file_text(const std::string& name, const std::string& program);

// job.txt: the program's name and path, and the data files as the plan found them.
bool read_job_file(const std::string& job, std::string& name, std::string& program, PlannedData& data);

}  // namespace gesture::eval
