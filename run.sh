#!/usr/bin/env bash
# Installs what is missing, builds Vexalo and starts it, optionally opening a file or folder.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" --target vexalo
exec "${VEXALO_BUILD_DIR:-$root/build}/vexalo" "$@"
