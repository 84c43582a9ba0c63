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
# JOBS (default 1) programs run at once: timings of programs running side by side on a busy
# machine come out slower. GESTURETOOL names the gesturetool to use (default the build's).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:-$here/build/programs}" && pwd)
data=$(cd "${DATA:-$here/../shared/data/unipen}" && pwd)
gesturetool=${GESTURETOOL:-$here/build/tools/gesturetool/gesturetool}
zinnia=${ZINNIA_COMPARE-$here/build/bench/zinnia_compare}
jobs=${JOBS:-1}
if [ -n "${2:-}" ]; then
  mkdir -p "$2"
  out=$(cd "$2" && pwd)
else
  out=$(mktemp -d)
  trap 'rm -rf "$out"' EXIT
fi
[ -x "$gesturetool" ] || { echo "perf-table.sh: no gesturetool at $gesturetool (make build)" >&2; exit 1; }

splits=(1a 1b 1c)
declare -A split_name=([1a]="digits (1a)" [1b]="upper (1b)" [1c]="lower (1c)")
rows=()  # "program|split|us|chars_per_sec|top1"

for s in "${splits[@]}"; do
  train=$data/unipen-$s-train.dat
  test=$data/unipen-$s-test.dat
  echo "evaluating ${split_name[$s]} ..." >&2
  rm -rf "$out/eval-$s"
  "$gesturetool" evaluate --bin "$bin" -j "$jobs" "$train" "$test" -o "$out/eval-$s" > "$out/eval-$s.log" 2>&1 ||
    { echo "perf-table.sh: gesturetool evaluate failed on $s, see $out/eval-$s.log" >&2; exit 1; }
  # results.csv: program,fold,samples,credit,top1,...,chars_per_sec (column 13),...
  while IFS=, read -r program _ _ _ top1 _ _ _ _ _ _ _ cps _; do
    rows+=("$program|$s|$(awk -v c="$cps" 'BEGIN { printf "%.1f", 1e6 / c }')|$(printf '%.0f' "$cps")|$(awk -v t="$top1" 'BEGIN { printf "%.1f%%", 100 * t }')")
  done < <(tail -n +2 "$out/eval-$s/results.csv")
done

if [ -n "$zinnia" ] && [ -x "$zinnia" ]; then
  for s in "${splits[@]}"; do
    echo "Zinnia on ${split_name[$s]} ..." >&2
    "$zinnia" "$data/unipen-$s-train.dat" "$data/unipen-$s-test.dat" > "$out/zinnia-$s.log" 2>&1 ||
      { echo "perf-table.sh: zinnia_compare failed on $s, see $out/zinnia-$s.log" >&2; exit 1; }
    line=$(grep '^zinnia ' "$out/zinnia-$s.log")
    field() { sed -E "s/.* $1=([^ ]*).*/\1/" <<< "$line"; }
    rows+=("Zinnia|$s|$(field us_per_guess)|$(field guesses_per_sec)|$(field accuracy | sed -E 's/^([0-9]+\.[0-9]).*/\1%/')")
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
