#!/bin/bash
# bench-ratios.sh FILE: the table that ends `make bench`, from the ratio lines the benchmarks wrote
# to FILE ("ratio NAME RATE REFERENCE_RATE RATIO", see bench/bench_support.h): per recognizer
# benchmark, today's guesses per second beside those of its plain reference loop. A ratio that
# falls below its earlier value shows a regression.
set -euo pipefail
file=$1
if [ ! -s "$file" ]; then
  echo "no ratio lines in $file" >&2
  exit 1
fi
echo "Guesses per second: today's code / the plain reference loop in its benchmark"
awk '$1 == "ratio" && NF == 5 {
       if (!header) { printf "%-28s %12s %12s %7s\n", "benchmark", "today/s", "reference/s", "ratio"; header = 1 }
       printf "%-28s %12d %12d %7.2f\n", $2, $3, $4, $5
     }' "$file"
