#!/bin/bash
# perf-table.sh [BIN_DIR [OUT_DIR]]: the README's performance table. Runs `gesturetool evaluate`
# with the programs of BIN_DIR (default build/programs) on the UNIPEN splits of DATA (default
# ../shared/data/unipen beside the project): digits (1a), upper case (1b), lower case (1c), each
# trained on its -train file and tested on its -test file, writer-independent. Prints a Markdown
# table, per program and split, of the microseconds per guess and the characters per second of
# the program's score line (one is 1,000,000 divided by the other) and the top-1 accuracy; with
# Zinnia's figures beside them when bench/zinnia_compare is built (ZINNIA_COMPARE names another
# one; an empty value leaves Zinnia out). The evaluations stay in OUT_DIR (default a temporary
# directory, removed at the end).
#
# `gesturetool evaluate` runs every program with its answers log on, so the figures include
# writing it. JOBS (default 1) programs run at once: programs running side by side on a busy
# machine come out slower. REPEAT (default 1) evaluations per split, each program's fastest kept:
# on a shared machine one run of the quick programs can be several times slower than the next.
# GESTURETOOL names the gesturetool to use (default the build's).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:-$here/build/programs}" && pwd)
data=$(cd "${DATA:-$here/../shared/data/unipen}" && pwd)
gesturetool=${GESTURETOOL:-$here/build/tools/gesturetool/gesturetool}
zinnia=${ZINNIA_COMPARE-$here/build/bench/zinnia_compare}
jobs=${JOBS:-1}
repeat=${REPEAT:-1}
if [ -n "${2:-}" ]; then
  mkdir -p "$2"
  out=$(cd "$2" && pwd)
else
  out=$(mktemp -d)
  trap 'rm -rf "$out"' EXIT
fi
[ -x "$gesturetool" ] || { echo "perf-table.sh: no gesturetool at $gesturetool (make build)" >&2; exit 1; }

# The codes the programs' harness trains and tests (the slash, the digits, @ and the upper-case
# letters, three signs, the lower case up to n): Zinnia gets the same samples.
visited_codes=47-57,64-90,94-110
splits=(1a 1b 1c)
declare -A split_name=([1a]="digits (1a)" [1b]="upper (1b)" [1c]="lower (1c)")
rows=()  # "program|split|us|chars_per_sec|top1"

for s in "${splits[@]}"; do
  train=$data/unipen-$s-train.dat
  test=$data/unipen-$s-test.dat
  for r in $(seq "$repeat"); do
    echo "evaluating ${split_name[$s]} ($r of $repeat) ..." >&2
    rm -rf "$out/eval-$s-$r"
    "$gesturetool" evaluate --bin "$bin" -j "$jobs" "$train" "$test" -o "$out/eval-$s-$r" > "$out/eval-$s-$r.log" 2>&1 ||
      { echo "perf-table.sh: gesturetool evaluate failed on $s, see $out/eval-$s-$r.log" >&2; exit 1; }
  done
  # results.csv: program,fold,samples,credit,top1 (column 5),...,chars_per_sec (column 13),...;
  # per program, in the order of the first run, the fastest run.
  while IFS=, read -r program cps top1; do
    rows+=("$program|$s|$(awk -v c="$cps" 'BEGIN { printf "%.1f", 1e6 / c }')|$(printf '%.0f' "$cps")|$(awk -v t="$top1" 'BEGIN { printf "%.1f%%", 100 * t }')")
  done < <(for r in $(seq "$repeat"); do tail -n +2 "$out/eval-$s-$r/results.csv"; done |
           awk -F, '!($1 in best) { order[n++] = $1; best[$1] = $13; top1[$1] = $5 }
                    $13 > best[$1] { best[$1] = $13 }
                    END { for (i = 0; i < n; ++i) print order[i] "," best[order[i]] "," top1[order[i]] }')
done

if [ -n "$zinnia" ] && [ -x "$zinnia" ]; then
  for s in "${splits[@]}"; do
    echo "Zinnia on ${split_name[$s]} ..." >&2
    # Zinnia is a guest here: its failure leaves its row out, not the table.
    "$zinnia" "$data/unipen-$s-train.dat" "$data/unipen-$s-test.dat" --codes "$visited_codes" > "$out/zinnia-$s.log" 2>&1 ||
      { echo "perf-table.sh: zinnia_compare failed on $s (see $out/zinnia-$s.log): its row is left out" >&2; continue; }
    line=$(grep '^zinnia ' "$out/zinnia-$s.log")
    field() { sed -E "s/.* $1=([^ ]*).*/\1/" <<< "$line"; }
    rows+=("Zinnia|$s|$(field us_per_guess)|$(field guesses_per_sec)|$(awk -v a="$(field accuracy)" 'BEGIN { printf "%.1f%%", a + 0 }')")
  done
elif [ -n "$zinnia" ]; then
  echo "perf-table.sh: $zinnia not built (libzinnia-dev not installed): Zinnia left out" >&2
fi

echo "| program | split | µs per guess | chars/sec | top-1 |"
echo "|---|---|---:|---:|---:|"
for program in $(printf '%s\n' "${rows[@]}" | cut -d'|' -f1 | awk '!seen[$0]++'); do
  for row in "${rows[@]}"; do
    IFS='|' read -r p s us cps top1 <<< "$row"
    [ "$p" = "$program" ] && echo "| $p | ${split_name[$s]} | $us | $cps | $top1 |"
  done
done
