#!/bin/bash
# answers-check.sh BIN_DIR OUT_DIR [PROGRAM...]: runs the programs of BIN_DIR on every experiment of
# the real data set (DATA, default ../shared/data/unipen beside the project) with the answers log,
# and keeps, per program and experiment, the answers log and the standard output with its timings
# masked. Two OUT_DIRs made from two builds are compared with `diff -r`: a change that must keep
# every result shows no difference.
#
# nettest draws fresh weights from the calendar time, so it runs only when NETTEST_SAVENET names a
# saved network (SAVENET.ZUL) to start from; it then trains on from it, on the first column of the
# digits' training file (up to 5,000 passes over 10 samples: a few minutes), and guesses every
# digit of the test file.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
shift 2
data=$(cd "${DATA:-$here/../shared/data/unipen}" && pwd)
programs=("$@")
# By default every program the build lists beside them (add_program) but exttest, which runs a
# recognizer of its own.
if [ ${#programs[@]} -eq 0 ]; then
  [ -f "$bin/programs.txt" ] || { echo "$bin/programs.txt: no list of the programs (a build older than the list): name them" >&2; exit 2; }
  mapfile -t programs < <(grep -vx -e exttest "$bin/programs.txt")
fi

mask() {
  sed -E -e 's/ in [0-9]+ seconds \([0-9]+ chars\/sec\)/ in S seconds (R chars\/sec)/' \
         -e 's/Core Left.*/Core Left (masked)/'
}

run_one() {  # PROGRAM EXPERIMENT
  local program=$1 run=$2 work
  work=$(mktemp -d)
  if [ "$program" = nettest ]; then
    printf 'Train on columns 1 - 1 in %s\nGuess columns 1 - 32767 in %s\n' \
      "$data/unipen-1a-train.dat" "$data/unipen-1a-test.dat" > "$work/Control.txt"
    cp "$NETTEST_SAVENET" "$work/SAVENET.ZUL"
  else
    sed "s#\.\./\.\./#$data/#g" "$data/runs/$run/Control.txt" > "$work/Control.txt"
  fi
  local status=0
  (cd "$work" && "$bin/$program" --answers answers.tsv > stdout.txt 2> stderr.txt) || status=$?
  mkdir -p "$out/$program"
  cp "$work/answers.tsv" "$out/$program/$run.answers.tsv" 2>/dev/null || true
  mask < "$work/stdout.txt" > "$out/$program/$run.stdout.txt"
  cp "$work/stderr.txt" "$out/$program/$run.stderr.txt"
  echo "$status" > "$out/$program/$run.status"
  rm -rf "$work"
  echo "$program $run: status $status, $(grep -a '^Score:' "$out/$program/$run.stdout.txt" | tail -n 1)"
}

pids=()
for program in "${programs[@]}"; do
  if [ "$program" = nettest ]; then
    if [ -z "${NETTEST_SAVENET:-}" ]; then
      echo "nettest skipped: set NETTEST_SAVENET to a saved network to start from" >&2
      continue
    fi
    run_one nettest digits-1col &
    pids+=($!)
    continue
  fi
  for run in digits digits-small upper lower mixed-small; do
    run_one "$program" "$run" &
    pids+=($!)
  done
done
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
exit $failed
