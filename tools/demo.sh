#!/bin/bash
# Runs every built program on the bundled synthetic sample set and prints its output, then the
# score lines together. Usage: tools/demo.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
demo=$build/demo
mkdir -p "$demo"
"$build/tools/gesturetool/gesturetool" synth "$demo/sample.dat" --writers 20 --seed 1
summary=()
for program in corrtest meantest shapetest codetest codetest2; do
  exe=$build/programs/$program
  [ -x "$exe" ] || continue
  work=$demo/$program
  rm -rf "$work" && mkdir -p "$work"
  printf 'Train on columns 1 - 14 in ../sample.dat\nGuess columns 15 - 20 in ../sample.dat\n' > "$work/Control.txt"
  echo "=== $program (in $work)"
  status=0
  (cd "$work" && "$exe") > "$work/output.txt" 2>&1 || status=$?
  tr -d '\000' < "$work/output.txt"
  echo
  if [ "$status" -ne 1 ]; then
    echo "$program ended with status $status (a normal run ends with 1)" >&2
    exit 1
  fi
  summary+=("$program: $(grep '^Score:' "$work/output.txt")")
done
echo "=== scores"
printf '%s\n' "${summary[@]}"
