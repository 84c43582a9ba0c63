#!/bin/bash
# Runs fuzz targets of a fuzz build (HB_FUZZ=ON) side by side, each for SECONDS, and prints per
# target the executions, coverage (cov: edges, ft: features) and the outcome.
#   fuzz/run.sh BUILD SECONDS [TARGET...]    (default: every fuzz_* target of BUILD)
# FUZZ_JOBS targets run at once (default: the cores less two). New inputs go to
# FUZZ_CORPUS/TARGET (default BUILD/corpus), logs to FUZZ_LOGS/TARGET.log (default BUILD/logs),
# findings to BUILD/findings/TARGET. The exit status is 1 when a target found something or did
# not run.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$1" && pwd)"
seconds="$2"
shift 2
jobs="${FUZZ_JOBS:-$(($(nproc) > 3 ? $(nproc) - 2 : 1))}"
corpus="${FUZZ_CORPUS:-$build/corpus}"
logs="${FUZZ_LOGS:-$build/logs}"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for t in "$build"/fuzz/fuzz_*; do
    name="$(basename "$t")"
    [ "$name" = fuzz_make_seeds ] || targets+=("$name")
  done
fi

# The seeds and dictionary each target starts from.
seed_name() {
  case "$1" in
    fuzz_loader_* | fuzz_readers_*) echo loader ;;
    fuzz_control) echo control ;;
    fuzz_convert_*) echo "${1#fuzz_}" ;;
    *) echo recognizer ;;
  esac
}

"$build/fuzz/fuzz_make_seeds" "$build/seeds" || exit 1

# Where each target keeps its scratch directory: in memory when there is such a file system, as
# the targets choose themselves (fuzz_init), but made here and handed over as TMPDIR, so that it
# goes when the target ends however it ends (a finding ends it through _exit or a signal, and
# then its own clean-up at exit never runs).
scratch_parent="${TMPDIR:-}"
[ -n "$scratch_parent" ] || { [ -d /dev/shm ] && scratch_parent=/dev/shm; } || scratch_parent=/tmp

run_one() {
  local target="$1" seeds scratch
  seeds="$(seed_name "$target")"
  mkdir -p "$corpus/$target" "$build/findings/$target" "$logs" "$build/seeds/$seeds"
  local args=(-max_total_time="$seconds" -timeout=20 -close_fd_mask=3 -print_final_stats=1
    -artifact_prefix="$build/findings/$target/")
  local asan="${ASAN_OPTIONS:-}"
  case "$target" in
    # Inputs of up to 256 KB holding a set of files; one allocation over 256 MB, or 1 GB in all,
    # is a memory bomb and so a finding. AddressSanitizer keeps freed memory in a quarantine of
    # 256 MB and returns little to the system: a long run of inputs that each fit in 24 MB
    # reached the 1 GB by that alone. A small quarantine, returned to the system each second,
    # leaves the bound to the inputs' own memory.
    fuzz_convert_*)
      args+=(-max_len=262144 -malloc_limit_mb=256 -rss_limit_mb=1024)
      asan="${asan:+$asan:}quarantine_size_mb=16:allocator_release_to_os_interval_ms=1000"
      ;;
    *) args+=(-rss_limit_mb=2048) ;;
  esac
  [ -f "$root/fuzz/dict/$seeds.dict" ] && args+=(-dict="$root/fuzz/dict/$seeds.dict")
  local dirs=("$corpus/$target" "$build/seeds/$seeds")
  [ -d "$root/fuzz/corpus/$seeds" ] && dirs+=("$root/fuzz/corpus/$seeds")
  scratch="$(mktemp -d "$scratch_parent/hb-fuzz-$target-XXXXXX")" || {
    echo 126 >"$logs/$target.status"
    return
  }
  trap 'rm -rf "$scratch"' EXIT
  TMPDIR="$scratch" ASAN_OPTIONS="$asan" UBSAN_OPTIONS=print_stacktrace=1 \
    "$build/fuzz/$target" "${args[@]}" "${dirs[@]}" >"$logs/$target.log" 2>&1
  echo $? >"$logs/$target.status"
  rm -rf "$scratch"
}

for target in "${targets[@]}"; do
  if [ ! -x "$build/fuzz/$target" ]; then
    echo "no fuzz target $target in $build" >&2
    exit 1
  fi
  rm -f "$logs/$target.status"
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
  run_one "$target" &
done
wait

failed=0
printf '%-26s %12s %8s %8s  %s\n' target executions cov ft outcome
for target in "${targets[@]}"; do
  log="$logs/$target.log"
  status="$(cat "$logs/$target.status" 2>/dev/null || echo '?')"
  execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
  last="$(grep -E '^#[0-9]+' "$log" | tail -1)"
  cov="$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")"
  ft="$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")"
  outcome=ok
  if [ "$status" != 0 ]; then
    outcome="FOUND (status $status): $(grep -m1 -E 'ERROR|SUMMARY|deadly|timeout|abort' "$log" || echo "see $log")"
    failed=1
  fi
  printf '%-26s %12s %8s %8s  %s\n' "$target" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$outcome"
done
exit $failed
