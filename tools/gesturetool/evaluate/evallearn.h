#pragma once
// Learning curves of gesturetool evaluate (--train-per-class): training files of N samples per
// class drawn from the training file, each program trained on each and tested on the whole test
// file, learning.csv and the chart of top-1 against N; and what nettest says of its training, for
// the progress line.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "datafile.h"
#include "evalcollect.h"

namespace gesture::eval {

// The training file of a run of a learning curve, in its job directory (its sample table beside it).
inline constexpr const char* kDrawnFile = "train.dat";

// What --train-per-class, --repeats and --seed ask for.
struct LearningPlan {
  std::vector<int> per_class;  // ascending, each from 1 to 32767
  int repeats = 1;
  std::uint64_t seed = 1;
};

// "5,20,80": counts from 1 to 32767 joined by ','; sorted, each once. Returns "" or what is wrong.
std::string parse_per_class(std::string_view v, std::vector<int>& out);

// The seed of repeat |repeat| (from 1): the run's seed plus the repeat less one, the same for every
// N, so that within a repeat the draw of a smaller N is part of the draw of a larger one.
std::uint64_t repeat_seed(std::uint64_t seed, int repeat);

// A training file's samples, ready to be drawn from.
class Drawer {
 public:
  // Reads the data file |path| and, when it has one that matches, its sample table. Returns ""
  // or what is wrong, naming the file as |shown|.
  std::string load(const std::string& path, const std::string& shown);
  bool has_table() const { return has_table_; }

  struct Drawn {
    std::vector<std::uint8_t> data;  // the data file
    std::string table;               // its sample table; "" without one
    long long samples = 0;
  };
  // N samples per class (all of a class that has fewer), drawn with |seed|: the writers of each
  // class in a shuffled order, each writer's samples shuffled, then one sample of each writer in
  // turn, so that a small N takes samples of as many writers as it can; without a table every
  // sample counts as its own writer. The drawn samples keep the training file's order, and a
  // class is the last record of its store slot (the one the programs train on). Returns "" or
  // what does not fit the format.
  std::string draw(int per_class, std::uint64_t seed, Drawn& out) const;

 private:
  Header header_;
  std::vector<Record> records_;          // the last record of each store slot, in file order
  std::vector<std::vector<std::string>> rows_;  // per record, per column: its table line
  std::vector<std::vector<std::uint32_t>> writers_;  // per record, per column: its writer
  bool has_table_ = false;
};

// One run of a learning curve, collected.
struct LearningRun {
  std::string program;
  int per_class = 0, repeat = 0;
  std::uint64_t seed = 0;
  long long trained = 0;
  Row row;
};

// Takes the runs of a learning curve out of |units| and |outcomes| (side by side) into |runs|,
// leaving for the other tables each program's run on the largest N, repeat 1, and returns the
// sentence that says so; without such runs, changes nothing and returns "".
std::string learning_runs(std::vector<Unit>& units, std::vector<Outcome>& outcomes, std::vector<LearningRun>& runs);

// learning.csv: a line per run.
std::string learning_csv(const std::vector<LearningRun>& runs);

// The page's section: top-1 against N per program (the mean of the repeats, each repeat a dot,
// their range a bar) as an inline SVG with labelled axes, and the table of the same figures.
std::string learning_section(const std::vector<LearningRun>& runs, const std::vector<std::string>& programs);

// The last "Iter N ... SumSqrs X" line of nettest's output |tail| as "pass N, sum of squares X";
// "" when there is none yet.
std::string training_progress(std::string_view tail);
// training_progress() of the last few KB of the file |path| (a regular file only); "" when there
// is none or it cannot be read.
std::string training_progress_of(const std::string& path);

}  // namespace gesture::eval
