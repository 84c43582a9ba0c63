#!/bin/bash
# Runs every built program on the bundled synthetic sample set and prints its output, then one
# table of the scores. Usage: tools/demo.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
demo=$build/demo
mkdir -p "$demo"
gesturetool=$build/tools/gesturetool/gesturetool
"$gesturetool" synth "$demo/sample.dat" --writers 20 --seed 1
# nettest trains its network from freshly drawn weights until every output is within 0.01 of its
# target, or for 5,000 passes over the training set. It trains on column 1 of the first three
# characters of the sample, so that even 5,000 passes end within about a minute: the head of the
# file up to the end of its third record (8 bytes of header, then 4 bytes a record, 2 an instance
# and 4 + 2 x points a stroke).
few_bytes=$("$gesturetool" dump "$demo/sample.dat" |
  awk '/^record/ {++r} r > 3 {next} /^record/ {n += 4} /^  instance/ {n += 2} /^    stroke/ {n += 4 + 2 * $3} END {print n + 8}')
head -c "$few_bytes" "$demo/sample.dat" > "$demo/few.dat"
full_control='Train on columns 1 - 14 in ../sample.dat\nGuess columns 15 - 20 in ../sample.dat\n'
rows=()
for program in corrtest nettest meantest shapetest codetest codetest2; do
  exe=$build/programs/$program
  [ -x "$exe" ] || continue
  control=$full_control
  note=""
  if [ "$program" = nettest ]; then
    control='Train on columns 1 - 1 in ../few.dat\nGuess columns 2 - 20 in ../few.dat\n'
    note="(first three characters: train on column 1, test on columns 2-20)"
  fi
  work=$demo/$program
  rm -rf "$work" && mkdir -p "$work"
  printf "$control" > "$work/Control.txt"
  echo "=== $program (in $work)"
  status=0
  (cd "$work" && "$exe") > "$work/output.txt" 2>&1 || status=$?
  tr -d '\000' < "$work/output.txt"
  echo
  if [ "$status" -ne 1 ]; then
    echo "$program ended with status $status (a normal run ends with 1)" >&2
    exit 1
  fi
  # Score: RIGHT/TOTAL = PCT% in SECONDS seconds (RATE chars/sec)
  score=$(grep '^Score:' "$work/output.txt" | tail -n 1)
  read -r right_total pct seconds rate < <(sed -E \
    's|^Score: ([0-9]+/[0-9]+) = ([0-9.]+%) in ([0-9]+) seconds \(([0-9]+) chars/sec\).*|\1 \2 \3 \4|' <<< "$score")
  rows+=("$(printf '%-10s %12s %8s %8s %10s  %s' "$program" "$right_total" "$pct" "$seconds" "$rate" "$note")")
done
echo "=== scores (train on columns 1-14, test on columns 15-20 of the sample set, unless noted)"
printf '%-10s %12s %8s %8s %10s\n' program score percent seconds chars/sec
printf '%s\n' "${rows[@]}" | sed 's/ *$//'
