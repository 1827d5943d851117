#!/usr/bin/env bash
# Prints how long the unit suites and the GUI shards took (from CTest's own
# lines) and how many GoogleTest cases passed and failed in all the processes
# (from their output in CTest's log).
#   scripts/test-summary.sh ctest-output.txt Testing/Temporary/LastTest.log
set -euo pipefail
ctest_output="$1"
log="$2"
awk '
  / Test +#[0-9]+: / {
    name = $0; sub(/^.*Test +#[0-9]+: /, "", name); sub(/ .*/, "", name)
    seconds = $0; sub(/ sec.*$/, "", seconds); sub(/^.* /, "", seconds)
    seconds += 0  # a number: compared as text, 99.5 would count as longer than 322.1
    if (name ~ /^gui_tests/) { gui += seconds; if (seconds > longest) longest = seconds }
    else unit += seconds
  }
  END {
    printf "time: unit test suites took %.0f s in all\n", unit
    printf "time: GUI test shards took %.0f s in all, the longest %.0f s\n", gui, longest
  }' "$ctest_output"
if [ -f "$log" ]; then
  passed=$(grep -cE '^\[       OK \] [^ ]+ \([0-9]+ ms\)' "$log" || true)
  failed=$(grep -cE '^\[  FAILED  \] [^ ]+ \([0-9]+ ms\)' "$log" || true)
  skipped=$(grep -cE '^\[  SKIPPED \] [^ ]+ \([0-9]+ ms\)' "$log" || true)
  grep -E '^\[  FAILED  \] [^ ]+ \([0-9]+ ms\)' "$log" | sed 's/^/failed case: /' || true
  echo "cases: $passed passed, $failed failed, $skipped skipped"
fi
