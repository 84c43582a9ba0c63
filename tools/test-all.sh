#!/bin/bash
# The test runs of `make test`, then one line on what ran, what was skipped and why, what failed,
# and last, alone on its line, "N passed, N failed, N skipped" over all of them.
#   tools/test-all.sh BUILD SAN_BUILD JOBS
# Runs ctest in BUILD, then in SAN_BUILD, then `make fuzz-ci` (MAKE, as make sets it; the command
# line's variables reach it through MAKEFLAGS): all three even when one fails, so that the line
# names every failure. Each ctest's output goes on to the terminal and into BUILD/ctest.log; the
# skip reasons are read from the run's Testing/Temporary/LastTest.log. Ends with 1 when anything
# failed or did not run.
set -uo pipefail
build=$1
san_build=$2
jobs=$3
make_cmd=${MAKE:-make}

passed=0 failed=0 skipped=0
ran=() skips=() failures=()

# The ctest summary of SUITE in DIR: "P% tests passed, F tests failed out of T", then the tests
# that did not run ("N - NAME (Skipped)") and those that failed ("N - NAME (Failed)").
ctest_suite() {
  local dir=$1 suite=$2 log=$1/ctest.log status total=0 nfailed=0 nskipped=0
  (cd "$dir" && ctest --output-on-failure -j "$jobs") 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  read -r total nfailed < <(sed -nE 's/^[0-9]+% tests passed, ([0-9]+) tests? failed out of ([0-9]+)$/\2 \1/p' "$log" | tail -n 1)
  if [ -z "${total:-}" ]; then
    failures+=("$suite build: ctest ended with status $status and no summary (see $log)")
    failed=$((failed + 1))
    return
  fi
  # A gtest skip prints "FILE:LINE: Skipped", then the reason, in the test's output.
  local -A reason=()
  local name why
  while IFS=$'\t' read -r name why; do reason[$name]=$why; done < <(awk '
      /^[0-9]+\/[0-9]+ Testing: / { sub(/^[0-9]+\/[0-9]+ Testing: /, ""); name = $0; grab = 0; next }
      grab { print name "\t" $0; grab = 0; next }
      /: Skipped$/ { grab = 1 }' "$dir/Testing/Temporary/LastTest.log" 2>/dev/null)
  while read -r name; do
    nskipped=$((nskipped + 1))
    skips+=("$name ($suite: ${reason[$name]:-no reason given})")
  done < <(sed -n '/^The following tests did not run:/,/^$/s/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$log")
  while read -r name; do
    failures+=("$suite: $name")
  done < <(sed -n '/^The following tests FAILED:/,/^$/s/^[[:space:]]*[0-9]* - \(.*\)$/\1/p' "$log")
  ran+=("$suite build $total tests")
  passed=$((passed + total - nfailed - nskipped))
  failed=$((failed + nfailed))
  skipped=$((skipped + nskipped))
}

ctest_suite "$build" plain
ctest_suite "$san_build" sanitizer

# The fuzz table: "TARGET EXECUTIONS COV FT OUTCOME", the outcome "ok" or what the target found.
fuzz_log=$build/fuzz-ci.log
"$make_cmd" --no-print-directory fuzz-ci 2>&1 | tee "$fuzz_log"
fuzz_status=${PIPESTATUS[0]}
fuzz_ok=$(awk '$1 ~ /^fuzz_/ && $5 == "ok"' "$fuzz_log" | wc -l)
fuzz_total=$(awk '$1 ~ /^fuzz_/ && NF >= 5' "$fuzz_log" | wc -l)
while read -r line; do
  failures+=("fuzz: $line")
  failed=$((failed + 1))
done < <(awk '$1 ~ /^fuzz_/ && NF >= 5 && $5 != "ok" { print $1 " " substr($0, index($0, $5)) }' "$fuzz_log")
passed=$((passed + fuzz_ok))
if [ "$fuzz_ok" -eq "$fuzz_total" ]; then ran+=("$fuzz_ok fuzz targets ok"); else ran+=("$fuzz_ok of $fuzz_total fuzz targets ok"); fi
if [ "$fuzz_status" -ne 0 ] && [ "$fuzz_total" -eq 0 ]; then
  failures+=("fuzz: make fuzz-ci ended with status $fuzz_status before its table (see $fuzz_log)")
  failed=$((failed + 1))
fi

join() {
  local sep=$1 out="" item
  shift
  for item in "$@"; do out+=${out:+$sep}$item; done
  printf '%s' "$out"
}
line="make test: $(join ', ' "${ran[@]}")"
[ ${#skips[@]} -eq 0 ] || line+="; skipped: $(join ', ' "${skips[@]}")"
[ ${#failures[@]} -eq 0 ] || line+="; FAILED: $(join ', ' "${failures[@]}")"
echo
echo "$line"
closing="$passed passed, $failed failed"
[ "$skipped" -eq 0 ] || closing+=", $skipped skipped"
echo "$closing"
[ "$failed" -eq 0 ] && [ "$fuzz_status" -eq 0 ]
