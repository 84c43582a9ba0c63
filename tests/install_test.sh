#!/bin/bash
# cmake --install of the build BUILD into a fresh prefix: the six programs, exttest and gesturetool in bin/,
# runnable from there, and the README and docs in share/doc/handbench/ (docs/ beside the README, so
# that every file the README links to or shows is there); nothing else in bin/.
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
doc="$prefix/share/doc/handbench"
for file in README.md CONTRIBUTING.md docs/architecture.md docs/robustness.md docs/statistics.md; do
  [ -f "$doc/$file" ] || { echo "no share/doc/handbench/$file" >&2; exit 1; }
done
# Every relative link and image of the installed Markdown files, ](PATH) or ](PATH#anchor).
for md in "$doc"/README.md "$doc"/docs/*.md; do
  while IFS= read -r target; do
    [ -e "$(dirname "$md")/$target" ] || { echo "${md#"$doc"/} links to $target, which is not installed" >&2; exit 1; }
  done < <(grep -o '](\([^)#:]*\)[)#]' "$md" | sed -E 's/^\]\(//; s/[)#]$//' | grep -v '^$' | sort -u)
done
echo "installed into $prefix: $got"
