// The table that ends make bench (tools/bench-ratios.sh), from ratio lines of our own.
#include <gtest/gtest.h>

#include "run_program.h"

namespace {

// Each case writes its own ratios.txt, runs the script on it and compares both output streams
// whole, so a change of one space in the table fails here. The name column fits the longest name:
// 12 characters for DircodeGuess, 41 for the CorrelationGuess row.
TEST(BenchRatios, ATableAsWideAsItsNamesWithEachRatioBelowOneSaid) {
  // The 3 must agree with the BENCH_REPETITIONS=3 given to the script below.
  const std::string heading =
      "Guesses per second (the fastest of 3 runs each): today's code / the plain reference loop\n";
  // Expected only where a row is starred, as 0.75 is; the 10 is fixed text, not this run's count.
  const std::string below =
      "* below 1: today's code at its fastest guessed more slowly than the plain loop beside it,\n"
      "  which gives the same answers by the plainest means: a regression to look into, unless the\n"
      "  machine was busy through every run (make bench BENCH_REPETITIONS=10 to see).\n";
  const struct {
    const char* what;
    std::string lines;
    // A ratio below 1 still ends with 0; only input without ratio lines gives 1.
    int status;
    std::string out, err;
  } cases[] = {
      {"names shorter than the heading",
       "ratio DircodeGuess 218277 88192 2.48\n"
       "ratio Shape/16000 1947 748 2.60\n",
       0,
       heading +
           "benchmark         today/s  reference/s   ratio\n"
           "DircodeGuess       218277        88192    2.48\n"
           "Shape/16000          1947          748    2.60\n",
       ""},
      // The benchmark's own report lines and anything else in the file are no rows.
      {"a long name, a ratio below 1, other lines",
       "ratio CorrelationGuess/prototypes:1000/kernel:2 185671 6001 30.94\n"
       "BM_X 1.2 us\n"
       "ratio ClassMeanGuess/1 356539 472863 0.75\n",
       0,
       heading +
           "benchmark                                      today/s  reference/s   ratio\n"
           "CorrelationGuess/prototypes:1000/kernel:2       185671         6001   30.94\n"
           "ClassMeanGuess/1                                356539       472863    0.75 *\n" +
           below,
       ""},
      {"no ratio lines", "", 1, "", "no ratio lines in ratios.txt\n"},
  };
  for (const auto& c : cases) {
    // Names the case in a failure, since the checks below carry no message.
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("ratios.txt", c.lines);
    // env puts the variable into the script's environment before starting bash.
    const ProgramRun run =
        run_program("/usr/bin/env", dir.path(), {"BENCH_REPETITIONS=3", "bash", BENCH_RATIOS_SCRIPT, "ratios.txt"});
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, c.status);
  }
}

}  // namespace
