#!/bin/bash
# readme_blocks.sh README PROGRAMS_DIR GESTURETOOL_DIR DATA_DIR: runs the README's runnable command
# blocks in order, as a reader who pastes them would, and checks what they print.
#
# A runnable block is an indented code block right after a line `<!-- runnable -->` (blank lines
# between are allowed). The blocks run one after another in one shell (`set -euo pipefail`, so a
# block whose command fails stops the run; a program's normal status 1 is written `|| [ $? -eq 1 ]`
# in the README itself), starting in the top directory of a stand-in clone: a fresh temporary
# directory `T/handbench` whose `build/programs` and `build/tools/gesturetool` are the built ones,
# beside `T/shared/data/public`, the public data sets (used as they are, never written: the test
# fails when anything under them is newer than its start).
#
# An indented block right after `<!-- output -->` is what the runnable block before it prints:
# each of its lines must appear, in that order, among the lines that block wrote to its standard
# output and error stream.
#
# Without DATA_DIR/public the test is skipped (status 77) with the reason.
set -euo pipefail
readme=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
programs=$(cd "$2" && pwd)
gesturetool_dir=$(cd "$3" && pwd)
if [ ! -d "$4/public" ]; then
  echo "skipped: no public data sets at $4/public (the README's blocks convert them)"
  exit 77
fi
public=$(cd "$4/public" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/readme-blocks.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/handbench/build/tools" "$work/shared/data"
ln -s "$programs" "$work/handbench/build/programs"
ln -s "$gesturetool_dir" "$work/handbench/build/tools/gesturetool"
ln -s "$public" "$work/shared/data/public"
touch "$work/start"

# Cut the README into blocks: block N goes to blocks/N.sh (runnable) or blocks/N.out (expected
# output of runnable block N), with the README line it starts at in blocks/N.line.
mkdir "$work/blocks"
awk -v dir="$work/blocks" '
  function finish() { if (file != "") { close(file); file = "" } }
  /^<!-- runnable -->$/ { finish(); want = "sh"; next }
  /^<!-- output -->$/ { finish(); want = "out"; next }
  want != "" && /^$/ && file == "" { next }
  want != "" && /^    / {
    if (file == "") {
      if (want == "sh") ++n
      file = dir "/" n "." want
      print NR > (dir "/" n "." want ".line")
    }
    print substr($0, 5) > file
    next
  }
  want != "" && /^$/ { blank = 1; print "" > file; next }
  { finish(); want = "" }
  END { finish() }
' "$readme"
count=$(find "$work/blocks" -name '*.sh' | wc -l)
[ "$count" -gt 0 ] || { echo "no <!-- runnable --> blocks in $readme" >&2; exit 1; }

# One script of every block: each announces itself, runs with its output kept in N.log, and on a
# failure says which block (by README line) failed and with what status.
{
  echo 'set -euo pipefail'
  echo "export PATH=\"$programs:$gesturetool_dir:\$PATH\""
  echo "cd \"$work/handbench\""
  for i in $(seq "$count"); do
    line=$(cat "$work/blocks/$i.sh.line")
    echo "echo \"--- README line $line\""
    echo "{"
    cat "$work/blocks/$i.sh"
    echo "} > \"$work/blocks/$i.log\" 2>&1 || { s=\$?; echo \"README line $line: the block ended with status \$s; its output:\" >&2; cat \"$work/blocks/$i.log\" >&2; exit 1; }"
  done
} > "$work/all.sh"
bash "$work/all.sh"

status=0
for i in $(seq "$count"); do
  [ -f "$work/blocks/$i.out" ] || continue
  line=$(cat "$work/blocks/$i.out.line")
  # Every expected line, in order, among the lines of the log (blank expected lines are layout).
  if ! awk -v log_file="$work/blocks/$i.log" '
      BEGIN { j = 0; while ((getline l < log_file) > 0) got[m++] = l }  # j set: got[""] is not got[0]
      /^$/ { next }
      { while (j < m && got[j] != $0) ++j
        if (j == m) { print "missing: " $0; bad = 1; exit } ++j }
      END { exit bad }' "$work/blocks/$i.out"; then
    echo "README line $line: the output shown is not what the block before it printed; it printed:" >&2
    cat "$work/blocks/$i.log" >&2
    status=1
  fi
done

changed=$(find -L "$public" -newer "$work/start" | head -n 5)
if [ -n "$changed" ]; then
  echo "the blocks wrote under the public data sets: $changed" >&2
  status=1
fi
[ $status -eq 0 ] && echo "$count runnable README blocks ran as written"
exit $status
