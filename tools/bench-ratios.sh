#!/bin/bash
# bench-ratios.sh FILE: the table that ends `make bench`, from the ratio lines the benchmarks wrote
# to FILE ("ratio NAME RATE REFERENCE_RATE RATIO", see bench/bench_support.h): per recognizer
# benchmark, today's guesses per second beside those of its plain reference loop. A ratio that
# falls below its earlier value shows a regression. The name column is as wide as the longest
# name; a ratio below 1 is marked and said under the table. BENCH_REPETITIONS (for the heading):
# how many runs each rate is the fastest of.
set -euo pipefail
file=$1
if [ ! -s "$file" ]; then
  echo "no ratio lines in $file" >&2
  exit 1
fi
runs=${BENCH_REPETITIONS:-1}
awk -v runs="$runs" '
  $1 == "ratio" && NF == 5 { name[++n] = $2; rate[n] = $3; ref[n] = $4; ratio[n] = $5
                             if (length($2) > width) width = length($2) }
  END {
    if (width < 9) width = 9
    if (runs > 1) print "Guesses per second (the fastest of " runs " runs each): today'"'"'s code / the plain reference loop"
    else print "Guesses per second: today'"'"'s code / the plain reference loop in its benchmark"
    printf "%-*s %12s %12s %7s\n", width, "benchmark", "today/s", "reference/s", "ratio"
    for (i = 1; i <= n; ++i) {
      slow = ratio[i] < 1
      below += slow
      printf "%-*s %12d %12d %7.2f%s\n", width, name[i], rate[i], ref[i], ratio[i], slow ? " *" : ""
    }
    if (below > 0) {
      print "* below 1: today'"'"'s code at its fastest guessed more slowly than the plain loop beside it,"
      print "  which gives the same answers by the plainest means: a regression to look into, unless the"
      print "  machine was busy through every run (make bench BENCH_REPETITIONS=10 to see)."
    }
  }' "$file"
