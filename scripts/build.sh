#!/usr/bin/env bash
# Configures and builds Vexalo in ./build (Release, Ninja, ccache, gold).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
export CCACHE_BASEDIR="$root"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/vexalo-ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
# Objects built with a precompiled header may come from the cache only when
# ccache is told to trust the header's time stamps and macros.
export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
build="${VEXALO_BUILD_DIR:-$root/build}"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
# On a shared desktop, start no new compile while the machine is already busy;
# CI has the machine to itself and uses every core.
if [ -n "${CI:-}" ]; then
  cmake --build "$build" "$@"
else
  cmake --build "$build" "$@" -- -l "$(( $(nproc) + 2 ))"
fi
