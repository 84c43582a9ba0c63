#pragma once
// gesturetool evaluate: trains and tests several programs on the same data, each in a job
// directory of its own, and compares them (scores with intervals, per class, pairwise tests, a
// report page). Also plans the jobs for other machines and collects what they left.

#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "evalrecognizer.h"
#include "evalcombine.h"

namespace gesture {

struct EvaluateOptions {
  std::vector<std::string> data;  // TRAIN, TEST; or the fold files with `folds`
  bool folds = false;
  std::string out;                 // -o DIR
  std::vector<std::string> programs;
  int jobs = 0;    // at once; 0: the CPUs the process may run on
  int shards = 0;  // processes per test; 0: by estimated cost (shards_by_cost)
  std::string bin;
  bool force = false, plan = false;
  bool allow_same = false;  // a test file that is also a training file (the scores then measure recall)
  std::string collect;  // --collect DIR
  std::string job;      // --job JOBDIR: run one planned job
  std::string baseline;  // --baseline OLD_DIR: an earlier evaluation to compare with, sample by sample
  std::string merge;    // --merge A=B,...: classes scored as one, beside the plain figures
  std::vector<int> per_class;  // --train-per-class N1,N2,...: a learning curve
  int repeats = 0;             // --repeats R (0: not given, 1)
  long long seed = -1;         // --seed S (-1: not given, 1)
  std::string resume;          // --resume DIR: the jobs that did not finish, then collect
  std::vector<eval::ExternalRecognizer> recognizers;  // --recognizer NAME="COMMAND ARGS", rows after the programs
  std::vector<eval::Combination> combine;  // --combine RULE[:P1+P2+...], each a row of its own
};

// The programs whose training is quick, evaluated when none are named.
inline constexpr const char* kQuickPrograms[] = {"corrtest", "meantest", "shapetest", "codetest", "codetest2"};

// Reads the words after "evaluate" into `options`; returns "" or what is wrong with them.
std::string parse_evaluate_args(std::span<const std::string_view> args, EvaluateOptions& options);

// Runs what `options` ask for; `self` is the path of the running gesturetool (programs are looked
// for beside it and jobs.txt calls it). Returns 0 when every job ran normally and the results are
// written; 1 when a program failed or was missing (its row says so; the results are written);
// 2 for data that cannot be used, a DIR in use without --force (or with --force, one holding what
// no evaluation made), a DIR another run holds, a path with a control character or too long, or a
// result that cannot be written, before any job starts where it can be told then; 128 + N when
// signal N stopped the jobs (no result written) or came while the results were written (all
// written).
int evaluate(const EvaluateOptions& options, const std::string& self, std::ostream& out, std::ostream& err);

}  // namespace gesture
