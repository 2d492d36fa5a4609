#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite under a virtual display.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VESK_BUILD_DIR:-$root/build}"

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"

cd "$build"
# Tests that open windows need an X server; each test gives itself a private HOME and TMPDIR.
xvfb-run -a -s "-screen 0 1600x1000x24" \
  ctest --output-on-failure --timeout 600 -j "${VESK_TEST_JOBS:-$(nproc)}" "$@"
