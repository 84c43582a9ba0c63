#!/bin/bash
# fuzz/run.sh with a target that ends abnormally (SIGKILL, as a finding or a limit ends a real one,
# past its own clean-up at exit): the scratch directory it made in its TMPDIR is gone afterwards,
# and the target is reported as having found something.
set -euo pipefail
run_sh="$1"
work="$(mktemp -d "${TMPDIR:-/tmp}/hb-fuzzrun-XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/build/fuzz" "$work/tmp"
printf '#!/bin/sh\nmkdir -p "$1"\n' >"$work/build/fuzz/fuzz_make_seeds"
# As fuzz_init: a scratch directory in $TMPDIR, with an input written to it.
printf '#!/bin/sh\nd=$(mktemp -d "${TMPDIR:-/tmp}/hb-fuzz-XXXXXX") || exit 3\necho input >"$d/input"\nkill -KILL $$\n' \
  >"$work/build/fuzz/fuzz_dies"
chmod +x "$work/build/fuzz/fuzz_make_seeds" "$work/build/fuzz/fuzz_dies"
status=0
TMPDIR="$work/tmp" FUZZ_JOBS=1 "$run_sh" "$work/build" 1 fuzz_dies >"$work/out.txt" 2>&1 || status=$?
left="$(ls -A "$work/tmp")"
if [ -n "$left" ]; then
  echo "left in TMPDIR after the target died: $left" >&2
  exit 1
fi
if [ "$status" != 1 ] || ! grep -q '^fuzz_dies .*FOUND (status 137)' "$work/out.txt"; then
  echo "run.sh ended with $status and said:" >&2
  cat "$work/out.txt" >&2
  exit 1
fi
echo "scratch directory removed; $(grep '^fuzz_dies' "$work/out.txt")"
