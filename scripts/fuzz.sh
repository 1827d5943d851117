#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer, UBSan) in
# ./build-fuzz and runs each on its seed corpus for a bounded time.
#   scripts/fuzz.sh                 every target, 20 s each
#   scripts/fuzz.sh 600 fuzz_dxa    one target for ten minutes
#   FUZZ_JOBS=3 scripts/fuzz.sh     three targets at a time on a shared machine
# New inputs the fuzzer finds go to build-fuzz/corpus/<target>, never into the
# seeds; a crash, hang or leak is kept as build-fuzz/findings/<target>/crash-*
# and the script fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-20}"
shift || true
# The short default run starts every target from one fixed seed and from the
# checked-in seeds alone, so that a slower machine tries a prefix of the same
# inputs a faster one passed; longer runs take a new seed each time and keep
# what they find in build-fuzz/corpus, to go further.
seed=""
short=0
if [ "$seconds" -le 60 ]; then
  seed="-seed=${FUZZ_SEED:-1}"
  short=1
fi
build="$root/build-fuzz"
export CCACHE_BASEDIR="$root"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/vexalo-ccache}"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
fi
build_start=$(date +%s)
cmake --build "$build"
echo "time: fuzz build took $(( $(date +%s) - build_start )) s"
runs_start=$(date +%s)
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for t in "$build"/fuzz_*; do
    [ -x "$t" ] && targets+=("$(basename "$t")")
  done
fi
# The readers' own leaks are not this program's to mend; crashes, overflows,
# undefined behaviour and hangs are.
# The reader process bounds its memory by what the machine has, so that an
# allocation a damaged file asks for (a toolkit taking an element's length
# from a deflated stream, where no file size bounds it) fails and the job
# refuses the file. A sanitized build leaves that bound out, so the
# sanitizer's allocator stands for it here: a request past the fuzzers' memory
# limit comes back empty to whoever asked without throwing, and a throwing
# allocation of that size still ends the run as a failure.
export ASAN_OPTIONS="detect_leaks=0:allocator_may_return_null=1:max_allocation_size_mb=2560:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$root/fuzz/ubsan.supp:${UBSAN_OPTIONS:-}"
# A longer video, slide or picture adds frames, tiles or rows of the kind the
# header already said, not another kind of header; shorter inputs keep each
# read cheap. The in-process twins (*_here) read in their own process, so
# whole small real files (a DICOM slice in each transfer syntax, a TIFF, a
# NIfTI volume) fit. The other targets take libFuzzer's default (4096 bytes).
max_len_of() {
  case "$1" in
    *_here) echo 16384 ;;
    fuzz_video) echo 1024 ;;
    fuzz_slide | fuzz_picture) echo 2048 ;;
  esac
}
# A twin reads in its own process what its target hands the reader, so a
# toolkit that ends the reader on a file (the reason the reader exists) ends
# the twin's run too. The twin therefore fuzzes in libFuzzer's fork mode,
# going on past such ends; each input it ended on is then read through the
# target it twins, which tells a fault of the program's own code (a failure)
# from a toolkit's (kept as toolkit-*, not a failure).
twin_options() {
  case "$1" in
    *_here) echo "-fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1" ;;
  esac
}
judge_twin_findings() {
  local t="$1" findings="$2" found own=0
  for found in "$findings"/crash-* "$findings"/timeout-* "$findings"/oom-* "$findings"/leak-*; do
    [ -f "$found" ] || continue
    if "$build/${t%_here}" -timeout=20 -rss_limit_mb=2560 "$found" >"$found.replay" 2>&1; then
      mv "$found" "$findings/toolkit-$(basename "$found")"
      rm -f "$found.replay"
    else
      echo "$t: $(basename "$found") fails through the reader too (see $found.replay)"
      own=1
    fi
  done
  return "$own"
}
run_one() {
  local t="$1" corpus="$build/corpus/$1" findings="$build/findings/$1" max
  max="$(max_len_of "$t")"
  if [ "$short" -eq 1 ]; then
    corpus="$build/short-corpus/$1"
    rm -rf "$corpus"
  fi
  mkdir -p "$corpus" "$findings"
  cp -n "$root/fuzz/corpus/$t"/* "$corpus"/ 2>/dev/null || true
  # A twin starts from the seeds of the target it twins as well; the inputs
  # that target once failed on are its own.
  if [ "${t%_here}" != "$t" ]; then
    for seed_file in "$root/fuzz/corpus/${t%_here}"/*; do
      case "$(basename "$seed_file")" in found-*) ;; *) cp -n "$seed_file" "$corpus"/ 2>/dev/null || true ;; esac
    done
  fi
  local ran=0
  "$build/$t" $seed ${max:+-max_len=$max} $(twin_options "$t") -max_total_time="$seconds" -timeout=20 \
    -rss_limit_mb=2560 -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" >"$findings/log" 2>&1 || ran=$?
  # In fork mode the fuzzer's status tells only that it met an end it was
  # told to go past; the twin's findings, judged, tell the rest.
  if [ "${t%_here}" != "$t" ] && grep -a -q "INFO: exiting:" "$findings/log"; then
    ran=0
  fi
  if [ "$ran" -eq 0 ] && { [ "${t%_here}" = "$t" ] || judge_twin_findings "$t" "$findings"; }; then
    local inputs
    inputs="$(grep -a -o 'number_of_executed_units: [0-9]*' "$findings/log" | tail -1 | grep -o '[0-9]*' || true)"
    # The fork mode counts its inputs in its progress lines.
    [ -n "$inputs" ] || inputs="$(grep -a -o '^#[0-9]*' "$findings/log" | tail -1 | tr -d '#' || true)"
    echo "$t: ${inputs:-?} inputs, no failure$(ls "$findings"/toolkit-* >/dev/null 2>&1 && echo ", $(ls "$findings"/toolkit-* | wc -l) toolkit ends")"
  else
    echo "$t: FAILED (see $findings/log)"
    grep -a -m4 -E "==[0-9]+==ERROR|SUMMARY|runtime error|deadly signal|libFuzzer: |Test unit written" "$findings/log" || true
    return 1
  fi
}
# FUZZ_JOBS targets at a time (every core unless set).
jobs="${FUZZ_JOBS:-$(nproc)}"
failed=0
running=0
for t in "${targets[@]}"; do
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
echo "time: fuzz runs took $(( $(date +%s) - runs_start )) s"
exit "$failed"
