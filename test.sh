#!/usr/bin/env bash
# Installs what is missing, builds Vexalo with its tests and runs the whole test suite.
# The GUI tests start their own virtual X servers.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
phase_start=$(date +%s)
phase() {
  local now
  now=$(date +%s)
  echo "time: $1 took $(( now - phase_start )) s"
  phase_start=$now
}
"$root/scripts/install-deps.sh"
phase "packages"
"$root/scripts/build.sh"
phase "build"
cd "${VEXALO_BUILD_DIR:-$root/build}"
set +e
ctest --output-on-failure -j "$(nproc)" "$@" 2>&1 | tee ctest-output.txt
status=${PIPESTATUS[0]}
set -e
phase "unit and GUI tests"
"$root/scripts/test-summary.sh" ctest-output.txt Testing/Temporary/LastTest.log
exit "$status"
