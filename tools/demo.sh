#!/bin/bash
# Runs every built program on a synthetic sample set written by gesturetool synth, each in a
# directory of its own (BUILD_DIR/demo/PROGRAM: its Control.txt, its whole output in output.txt,
# its work files), and prints one table of the scores. Usage: tools/demo.sh BUILD_DIR [PROGRAM...]
# (default: all six); DEMO_DIR puts the directories elsewhere.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
shift || true
programs=("$@")
# By default every program the build lists (add_program) but exttest, which needs a recognizer.
if [ ${#programs[@]} -eq 0 ]; then
  [ -f "$build/programs/programs.txt" ] || { echo "$build/programs/programs.txt: no list of the programs (a build older than the list): name them" >&2; exit 2; }
  mapfile -t programs < <(grep -vx -e exttest "$build/programs/programs.txt")
fi
demo=${DEMO_DIR:-$build/demo}
mkdir -p "$demo"
demo=$(cd "$demo" && pwd)
gesturetool=$build/tools/gesturetool/gesturetool
"$gesturetool" synth "$demo/sample.dat" --writers 20 --seed 1 > /dev/null
# nettest trains its network from freshly drawn weights until every output is within 0.01 of its
# target (or for 5,000 passes), which takes long on many samples. It gets three characters of very
# different shape, a line, a loop and a diagonal, whichever way up they are drawn, and trains on
# three columns of each: enough to tell them apart well (about 90% of the other columns), few
# enough to converge in a minute or two. Half of its training time goes to rewriting its weight
# files, so it runs on a memory file system where there is one, and its files are copied back.
nettest_classes=/01
nettest_train=3
scratch=""
trap '[ -z "$scratch" ] || rm -rf "$scratch"' EXIT
"$gesturetool" synth "$demo/few.dat" --writers 20 --seed 1 --classes "$nettest_classes" > /dev/null

control() {
  case $1 in
    nettest) printf 'Train on columns 1 - %d in ../few.dat\nGuess columns %d - 20 in ../few.dat\n' \
      "$nettest_train" $((nettest_train + 1)) ;;
    *) printf 'Train on columns 1 - 14 in ../sample.dat\nGuess columns 15 - 20 in ../sample.dat\n' ;;
  esac
}
note() {
  case $1 in
    nettest) echo "'/', '0', '1' only (chance $(chance ${#nettest_classes})); train 1-$nettest_train, test $((nettest_train + 1))-20" ;;
  esac
}
# What a guess at random among N characters scores.
chance() { awk -v n="$1" 'BEGIN { printf "%.1f%%", 100 / n }'; }
# The testing time of a score line in milliseconds: the line gives whole seconds, which is 0 for
# every program here, but its rate is TOTAL / the time the harness measured, so 1000 TOTAL / RATE
# gives that time to a part in RATE. Only a time of exactly 0 also gives RATE = TOTAL at 0 seconds.
test_ms() {
  awk -v total="$1" -v seconds="$2" -v rate="$3" \
    'BEGIN { printf "%.2f", rate == 0 || (seconds == 0 && rate == total) ? 0 : 1000 * total / rate }'
}

echo "Each program runs in $demo/PROGRAM; its whole output is in output.txt there."
rows=()
for program in "${programs[@]}"; do
  exe=$build/programs/$program
  [ -x "$exe" ] || continue
  work=$demo/$program
  rm -rf "$work" && mkdir -p "$work"
  control "$program" > "$work/Control.txt"
  if [ "$program" = nettest ]; then
    echo "nettest: training a network from fresh weights (a minute or two)..."
  fi
  status=0
  if [ "$program" = nettest ] && [ -d /dev/shm ] && [ -w /dev/shm ] && scratch=$(mktemp -d /dev/shm/handbench-demo.XXXXXX); then
    cp "$demo/few.dat" "$scratch/" && mkdir "$scratch/nettest" && cp "$work/Control.txt" "$scratch/nettest/"
    (cd "$scratch/nettest" && "$exe") > "$work/output.txt" 2>&1 || status=$?
    cp -p "$scratch/nettest/"* "$work/"
    rm -rf "$scratch"
    scratch=""
  else
    (cd "$work" && "$exe") > "$work/output.txt" 2>&1 || status=$?
  fi
  if [ "$status" -ne 1 ]; then
    echo "$program ended with status $status (a normal run ends with 1); the end of $work/output.txt:" >&2
    tail -n 5 "$work/output.txt" | tr -d '\000' >&2
    exit 1
  fi
  # Score: RIGHT/TOTAL = PCT% in SECONDS seconds (RATE chars/sec)
  score=$(grep -a '^Score:' "$work/output.txt" | tail -n 1)
  read -r right_total pct seconds rate < <(sed -E \
    's|^Score: ([0-9]+/[0-9]+) = ([0-9.]+%) in ([0-9]+) seconds \(([0-9]+) chars/sec\).*|\1 \2 \3 \4|' <<< "$score")
  rows+=("$(printf '%-10s %12s %8s %8s %10s  %s' "$program" "$right_total" "$pct" \
    "$(test_ms "${right_total#*/}" "$seconds" "$rate")" "$rate" "$(note "$program")")")
done
echo
echo "Synthetic samples (gesturetool synth), not real handwriting; a guess at random scores $(chance 55)."
echo "Scores: train on columns 1-14, test on columns 15-20 of the sample set (55 characters), unless noted."
printf '%-10s %12s %8s %8s %10s\n' program score percent ms chars/sec
printf '%s\n' "${rows[@]}" | sed 's/ *$//'
echo
echo "score: the credit earned (rounded) / the test samples; a correct first guess earns 1 when it"
echo "holds all the weight, less when the other guesses share it. ms and chars/sec: testing only."
