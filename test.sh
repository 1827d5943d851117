#!/usr/bin/env bash
# Installs what is missing, builds Vexalo with its tests and runs the whole test suite.
# The GUI tests start their own virtual X server.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
cd "${VEXALO_BUILD_DIR:-$root/build}"
ctest --output-on-failure -j "$(nproc)" "$@"
