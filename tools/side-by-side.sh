#!/bin/bash
# side-by-side.sh OLD_BIN NEW_BIN [PROGRAM...]: how much faster the programs of NEW_BIN guess than
# those of OLD_BIN, on the UNIPEN splits of DATA (default ../shared/data/unipen beside the
# project): each program trained on the -train file of digits (1a), upper case (1b) and lower case
# (1c) and tested on its -test file, with the answers log on. The two builds run in turn, REPEAT
# rounds (default 5), so that a change in the machine's load falls on both; the order alternates
# from round to round (old first in odd rounds, new first in even ones), since the second run of a
# pair tends to find warmer caches. Prints a Markdown table of each build's slowest and fastest
# characters per second of the score lines and the ratio of the fastest ones (and, in brackets,
# the lowest and highest ratio within a round), and checks that both builds gave the same answers
# log. Work directories go under
# /dev/shm where there is one (nettest rewrites its weight files at every training step), else
# under TMPDIR; nettest is left out unless named, and then trains from scratch each time.
#
# The quick programs guess a test file in a few tens of milliseconds, too short to time on a busy
# machine: GUESSES=N (default 1) guesses the test file N times in each run (N Guess lines), and
# CPU=K pins every run to core K (taskset), so that the timed loop lasts and stays in one place.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
old=$(cd "$1" && pwd)
new=$(cd "$2" && pwd)
shift 2
data=$(cd "${DATA:-$here/../shared/data/unipen}" && pwd)
repeat=${REPEAT:-5}
guesses=${GUESSES:-1}
pin=()
[ -n "${CPU:-}" ] && pin=(taskset -c "$CPU")
programs=("$@")
# By default the quick programs the build lists (add_program): not nettest, nor exttest.
if [ ${#programs[@]} -eq 0 ]; then
  [ -f "$new/programs.txt" ] || { echo "$new/programs.txt: no list of the programs (a build older than the list): name them" >&2; exit 2; }
  mapfile -t programs < <(grep -vx -e exttest -e nettest "$new/programs.txt")
fi
base=/dev/shm
[ -d "$base" ] && [ -w "$base" ] || base=${TMPDIR:-/tmp}
work=$(mktemp -d "$base/side-by-side.XXXXXX")
trap 'rm -rf "$work"' EXIT

declare -A split_name=([1a]="digits (1a)" [1b]="upper (1b)" [1c]="lower (1c)")
rate() {  # BIN PROGRAM DIR: runs it in DIR, prints the chars/sec of its score line
  (cd "$3" && rm -f SAVENET.ZUL && "${pin[@]}" "$1/$2" --answers answers.tsv > stdout.txt 2> stderr.txt) || true
  grep -a '^Score:' "$3/stdout.txt" | tail -n 1 | sed -E 's/.*\(([0-9]+) chars\/sec\).*/\1/'
}

# range V...: the lowest and highest of the values, as LO-HI; fastest V...: the highest
range() { printf '%s\n' "$@" | awk 'NF { v[n++] = $1 + 0 } END { if (!n) { print "-"; exit }
  lo = hi = v[0]; for (i = 1; i < n; ++i) { if (v[i] < lo) lo = v[i]; if (v[i] > hi) hi = v[i] }
  print lo "-" hi }'; }
fastest() { printf '%s\n' "$@" | awk 'NF && $1 + 0 > m { m = $1 + 0 } END { print m + 0 }'; }

echo "| program | split | chars/sec before (min-max) | chars/sec now (min-max) | ratio of the fastest (per round) |"
echo "|---|---|---:|---:|---:|"
status=0
for program in "${programs[@]}"; do
  for s in 1a 1b 1c; do
    for side in old new; do
      mkdir -p "$work/$side"
      { printf 'Train on columns 1 - 32767 in %s\n' "$data/unipen-$s-train.dat"
        for _ in $(seq "$guesses"); do printf 'Guess columns 1 - 32767 in %s\n' "$data/unipen-$s-test.dat"; done
      } > "$work/$side/Control.txt"
    done
    olds=() news=() ratios=()
    for round in $(seq "$repeat"); do
      if [ $((round % 2)) -eq 1 ]; then
        o=$(rate "$old" "$program" "$work/old"); n=$(rate "$new" "$program" "$work/new")
      else
        n=$(rate "$new" "$program" "$work/new"); o=$(rate "$old" "$program" "$work/old")
      fi
      [ -n "$o" ] && olds+=("$o")
      [ -n "$n" ] && news+=("$n")
      [ -n "$o" ] && [ -n "$n" ] && ratios+=("$(awk -v a="$o" -v b="$n" 'BEGIN { if (a > 0) printf "%.2f", b / a }')")
    done
    if [ "$program" != nettest ] && ! cmp -s "$work/old/answers.tsv" "$work/new/answers.tsv"; then
      echo "side-by-side.sh: $program on $s: the answers logs differ" >&2
      status=1
    fi
    fo=$(fastest "${olds[@]}") fn=$(fastest "${news[@]}")
    echo "| $program | ${split_name[$s]} | $(range "${olds[@]}") | $(range "${news[@]}") | $(awk -v a="$fo" -v b="$fn" 'BEGIN { if (a > 0) printf "%.2f", b / a; else print "-" }') ($(range "${ratios[@]}")) |"
  done
done
exit $status
