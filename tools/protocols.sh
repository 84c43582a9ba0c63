#!/bin/bash
# protocols.sh NAME DATA_DIR OUT_DIR: one public set converted from its raw files as published and
# scored by `gesturetool evaluate` on the task its literature uses, with one Markdown table of the
# programs' error rates on standard output (also kept as OUT_DIR/table.md). docs/protocols.md
# says what each protocol is and where its published figures come from.
#
#   pendigits  DATA_DIR holds pendigits-orig-tra.txt and pendigits-orig-tes.txt: the official
#              split, 7,494 training and 3,498 test digits of 30 and 14 other writers.
#   uji1       DATA_DIR holds UJIpenchars-w01.txt ... -w11.txt: 35 classes (case folded, the digit 0
#              taken as the letter O), 11 folds, each leaving one writer out.
#   uji2       DATA_DIR holds the UJI Pen Characters v2 text files (*.txt): the training and test
#              partition of writers their ids name (trn_, tst_).
#   unipen     DATA_DIR is a UNIPEN train_r01_v07 tree (data/1a, data/1b, data/1c and include/):
#              a writer-independent split of each category, the writers sorted by name and every
#              third one (the 3rd, 6th, ...) put to test; the lists are written beside the files as
#              OUT_DIR/writers-CAT-train.txt and -test.txt. Lower case is scored on a to n only, the
#              letters the version 1.1 programs visit.
#
# OUT_DIR must be new or empty, its full path without white space: it receives the converted data files, each convert's summary
# (convert-*.txt), the evaluations (eval-*/, with their report.html) and table.md.
#
# PROGRAMS (default corrtest,shapetest,meantest,codetest,codetest2: nettest trains for far longer
# than the others, see docs/protocols.md) names the programs, BIN their directory (default the
# build's programs), GESTURETOOL the gesturetool (default the build's), JOBS the programs run at
# once (default 4).
#
# Zinnia, an SVM recognizer in common use, gets a row of its own on the same splits where its
# adapter is built (libzinnia-dev installed): it runs as the program `zinnia` of the same
# evaluation, exttest with the adapter build/adapters/zinnia_adapter (ZINNIA_ADAPTER names another;
# an empty value leaves Zinnia out), through a one-line script OUT_DIR/bin/zinnia beside links to
# the programs. Where the adapter or BIN's exttest is missing, a note says so and the table has
# the programs' rows only.
#
# Exit status: 0 with the table printed; 2 on a wrong argument or missing data; 1 when a step fails
# (its message and the log it left are named).
set -euo pipefail

usage() {
  echo "usage: protocols.sh pendigits|uji1|uji2|unipen DATA_DIR OUT_DIR" >&2
  exit 2
}
die() {
  echo "protocols.sh: $*" >&2
  exit 2
}
[ $# -eq 3 ] || usage
name=$1
data=$2
out=$3
case $name in
  pendigits | uji1 | uji2 | unipen) ;;
  *) die "unknown protocol '$name' (pendigits, uji1, uji2, unipen)" ;;
esac
[ -d "$data" ] || die "$data: no such directory"

here=$(cd "$(dirname "$0")/.." && pwd)
gesturetool=${GESTURETOOL:-$here/build/tools/gesturetool/gesturetool}
bin=${BIN:-$here/build/programs}
programs=${PROGRAMS:-corrtest,shapetest,meantest,codetest,codetest2}
jobs=${JOBS:-4}
[ -x "$gesturetool" ] || die "no gesturetool at $gesturetool (make build, or set GESTURETOOL)"
[ -d "$bin" ] || die "no programs directory $bin (make build, or set BIN)"
bin=$(cd "$bin" && pwd)
zinnia_adapter=${ZINNIA_ADAPTER-$here/build/adapters/zinnia_adapter}

# The files each protocol needs, checked before anything is written.
need() { [ -f "$1" ] || die "$1: missing (DATA_DIR must hold the $name files as published; see docs/protocols.md)"; }
case $name in
  pendigits) need "$data/pendigits-orig-tra.txt" && need "$data/pendigits-orig-tes.txt" ;;
  uji1) for w in 01 02 03 04 05 06 07 08 09 10 11; do need "$data/UJIpenchars-w$w.txt"; done ;;
  uji2)
    shopt -s nullglob
    uji2_files=("$data"/*.txt)
    shopt -u nullglob
    [ ${#uji2_files[@]} -gt 0 ] || die "$data: no .txt files (the UJI Pen Characters v2 files)"
    ;;
  unipen)
    for c in 1a 1b 1c; do [ -d "$data/data/$c" ] || die "$data/data/$c: missing (a UNIPEN tree: data/1a, data/1b, data/1c, include)"; done
    [ -d "$data/include" ] || die "$data/include: missing (a UNIPEN tree: data/1a, data/1b, data/1c, include)"
    ;;
esac

# The programs read their data files' paths from Control.txt lines, which end at white space.
case $out in /*) full=$out ;; *) full=$PWD/$out ;; esac
case $full in *[[:space:]]*) die "$full: the path holds white space, which the programs' Control.txt cannot name" ;; esac
if [ -e "$out" ]; then
  [ -d "$out" ] || die "$out: not a directory"
  [ -z "$(ls -A "$out")" ] || die "$out: not empty (name a new or empty directory)"
fi
mkdir -p "$out"

# Zinnia beside the programs: a bin directory of links to them and a script `zinnia` that runs
# exttest with the adapter (its path single-quoted, as exttest splits its --recognizer words).
if [ -n "$zinnia_adapter" ]; then
  if [ ! -x "$zinnia_adapter" ]; then
    echo "protocols.sh: no Zinnia adapter at $zinnia_adapter (libzinnia-dev not installed?): Zinnia left out" >&2
  elif [ ! -x "$bin/exttest" ]; then
    echo "protocols.sh: no exttest in $bin: Zinnia left out" >&2
  elif [[ $zinnia_adapter == *"'"* ]]; then
    echo "protocols.sh: $zinnia_adapter: a quote in the path, which exttest's --recognizer would split: Zinnia left out" >&2
  else
    zinnia_adapter=$(cd "$(dirname "$zinnia_adapter")" && pwd)/$(basename "$zinnia_adapter")
    mkdir "$out/bin"
    IFS=, read -r -a listed <<< "$programs"
    for p in "${listed[@]}"; do ln -s "$bin/$p" "$out/bin/$p"; done
    printf '#!/bin/bash\n# Zinnia through exttest and its adapter, a program of gesturetool evaluate.\nexec %q --recognizer %q "$@"\n' \
      "$bin/exttest" "'$zinnia_adapter'" > "$out/bin/zinnia"
    chmod +x "$out/bin/zinnia"
    bin=$out/bin
    programs=$programs,zinnia
  fi
fi

# convert LOG ARGS...: runs convert, its summary kept in OUT_DIR/LOG.
convert() {
  local log=$out/$1
  shift
  "$gesturetool" convert "$@" > "$log" 2>&1 || {
    echo "protocols.sh: gesturetool convert failed, see $log" >&2
    exit 1
  }
}
# evaluate NAME ARGS...: runs evaluate into OUT_DIR/eval-NAME.
evaluate() {
  local dir=$out/eval-$1
  shift
  "$gesturetool" evaluate --bin "$bin" --programs "$programs" -j "$jobs" "$@" -o "$dir" > "$dir.log" 2>&1 || {
    echo "protocols.sh: gesturetool evaluate failed, see $dir.log" >&2
    exit 1
  }
}
# rows SET EVAL: the table's rows for one evaluation, from its results.csv: per program the error
# (1 - top-1) with its 95% interval, or over folds the mean error and its standard deviation.
rows() {
  awk -F, -v set="$1" 'NR > 1 && ($2 == "" || $2 == "mean") {
      if ($5 == "") { printf "| %s | %s | | failed (status %s) | |\n", set, $1, $18; next }
      err = 100 * (1 - $5)
      spread = $2 == "mean" ? sprintf("sd %.2f over folds", 100 * $8) \
                            : sprintf("%.2f-%.2f", 100 * (1 - $7), 100 * (1 - $6))
      printf "| %s | %s | %d | %.2f%% | %s |\n", set, $1, $3, err, spread
    }' "$out/eval-$2/results.csv"
}
# classes_of LOG: the classes convert wrote, from its summary's rows.
classes_of() { grep -cE "^[0-9]+ " "$out/$1"; }

table=$out/table.md
header() {
  {
    echo "$1"
    echo
    echo "| set | program | test samples | error | 95% interval |"
    echo "|---|---|---:|---:|---|"
  } > "$table"
}

case $name in
  pendigits)
    convert convert-train.txt --from unipen "$data/pendigits-orig-tra.txt" --level DIGIT -o "$out/train.dat"
    convert convert-test.txt --from unipen "$data/pendigits-orig-tes.txt" --level DIGIT -o "$out/test.dat"
    evaluate pendigits "$out/train.dat" "$out/test.dat"
    header "pendigits, official split: $(awk '$1 == "total" { print $4 }' "$out/convert-train.txt") training and $(awk '$1 == "total" { print $4 }' "$out/convert-test.txt") test digits, $(classes_of convert-test.txt) classes"
    rows pendigits pendigits >> "$table"
    ;;
  uji1)
    convert convert.txt --from unipen "$data"/UJIpenchars-w??.txt --y down --fold-case --map 0=O \
      --split writer --folds 11 -o "$out/fold.dat"
    if grep -q "^never visited" "$out/convert.txt"; then
      echo "protocols.sh: some classes are never visited by the programs, see $out/convert.txt" >&2
      exit 1
    fi
    folds=()
    for f in $(seq 11); do folds+=("$out/fold$f.dat"); done
    evaluate uji1 --folds "${folds[@]}"
    header "UJI Pen Characters v1: $(classes_of convert.txt) classes (case folded, 0 taken as O), $(awk '$1 == "total" { print $4 + $5 }' "$out/convert.txt") samples, 11 folds of one writer each"
    rows uji1 uji1 >> "$table"
    ;;
  uji2)
    convert convert.txt --from uji "${uji2_files[@]}" --split given -o "$out/train.dat" -o "$out/test.dat"
    evaluate uji2 "$out/train.dat" "$out/test.dat"
    header "UJI Pen Characters v2, its own partition: $(awk '$1 == "total" { print $4 }' "$out/convert.txt") training and $(awk '$1 == "total" { print $5 }' "$out/convert.txt") test samples, $(classes_of convert.txt) classes; $(grep '^writers:' "$out/convert.txt" | sed 's/^writers: //')"
    rows uji2 uji2 >> "$table"
    ;;
  unipen)
    for c in 1a 1b 1c; do
      classes=()
      [ "$c" = 1c ] && classes=(--classes abcdefghijklmn)
      convert "convert-$c.txt" --from unipen "$data/data/$c" --include "$data/include" "${classes[@]}" \
        --split writer -o "$out/$c-train.dat" -o "$out/$c-test.dat"
      for side in train test; do
        tail -n +2 "$out/$c-$side.samples.tsv" | cut -f3 | sort -u > "$out/writers-$c-$side.txt"
      done
      evaluate "$c" "$out/$c-train.dat" "$out/$c-test.dat"
    done
    header "UNIPEN train_r01_v07 $(basename "$(cd "$data" && pwd)"): writer-independent split (writers by name, every third to test; lists in writers-*.txt); 1c on a to n"
    for c in 1a 1b 1c; do rows "$c" "$c" >> "$table"; done
    ;;
esac
cat "$table"
