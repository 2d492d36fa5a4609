#!/usr/bin/env bash
# Installs what is missing, builds, and starts VESK.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VESK_BUILD_DIR:-$root/build}"

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
exec "$build/Vesk_artefacts/${VESK_BUILD_TYPE:-RelWithDebInfo}/Standalone/VESK" "$@"
