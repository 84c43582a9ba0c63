#!/bin/bash
# cmake --install of the build BUILD into a fresh prefix: the six programs, exttest and gesturetool in bin/,
# runnable from there, and the README and docs in share/doc/handbench/; nothing else in bin/.
set -euo pipefail
build="$1"
prefix="$(mktemp -d "${TMPDIR:-/tmp}/hb-install-XXXXXX")"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
# Every program the build lists (add_program) and gesturetool.
want="$( (cat "$build/programs/programs.txt"; echo gesturetool) | sort | tr '\n' ' ' | sed 's/ $//')"
got="$(cd "$prefix/bin" && ls | sort | tr '\n' ' ' | sed 's/ $//')"
if [ "$got" != "$want" ]; then
  echo "bin/ holds: $got; expected: $want" >&2
  exit 1
fi
"$prefix/bin/gesturetool" --help >/dev/null
for doc in README.md architecture.md robustness.md; do
  [ -f "$prefix/share/doc/handbench/$doc" ] || { echo "no share/doc/handbench/$doc" >&2; exit 1; }
done
echo "installed into $prefix: $got"
