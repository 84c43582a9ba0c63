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
# target, or for 5,000 passes over the training set: it gets the first three characters of the
# same set and trains on one column, so that even 5,000 passes end within about a minute.
"$gesturetool" synth "$demo/few.dat" --writers 20 --seed 1 --classes /01

control() {
  case $1 in
    nettest) printf 'Train on columns 1 - 1 in ../few.dat\nGuess columns 2 - 20 in ../few.dat\n' ;;
    *) printf 'Train on columns 1 - 14 in ../sample.dat\nGuess columns 15 - 20 in ../sample.dat\n' ;;
  esac
}
note() {
  case $1 in
    nettest) echo "(smaller set: '/', '0', '1'; train on column 1, test on 2-20)" ;;
  esac
}

rows=()
for program in corrtest meantest shapetest codetest codetest2 nettest; do
  exe=$build/programs/$program
  [ -x "$exe" ] || continue
  work=$demo/$program
  rm -rf "$work" && mkdir -p "$work"
  control "$program" > "$work/Control.txt"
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
  rows+=("$(printf '%-10s %12s %8s %8s %10s  %s' "$program" "$right_total" "$pct" "$seconds" "$rate" "$(note "$program")")")
done
echo "=== scores (train on columns 1-14, test on columns 15-20 of the sample set, unless noted)"
printf '%-10s %12s %8s %8s %10s\n' program score percent seconds chars/sec
printf '%s\n' "${rows[@]}" | sed 's/ *$//'
