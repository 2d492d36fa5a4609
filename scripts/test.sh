#!/usr/bin/env bash
# Installs what is missing, builds everything the tests need, and runs the whole test suite under a
# virtual display. VESK_TEST_JOBS is the number of tests run at once (all processors); the build
# takes the settings of scripts/build.sh.
#
# Under CI (CI=true) the run fails on any compiler warning from our own files (src/, tests/,
# bench/, fuzz/). Elsewhere warnings are only printed, so that a newer compiler's new warning
# never stops a user's build.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VESK_BUILD_DIR:-$root/build}"

"$root/scripts/install-deps.sh"
if [ "${CI:-}" = true ]; then
  # Every one of our files is compiled again, so that the log holds the warnings of files an
  # earlier build already compiled.
  /usr/bin/python3 "$root/scripts/own_warnings.py" forget "$build"
  mkdir -p "$build"
  "$root/scripts/build.sh" 2>&1 | tee "$build/build.log"
  /usr/bin/python3 "$root/scripts/own_warnings.py" check "$build/build.log" "$build"
else
  "$root/scripts/build.sh"
fi

cd "$build"
# Tests that open windows need an X server; each test gives itself a private HOME and TMPDIR.
xvfb-run -a -s "-screen 0 1600x1000x24" \
  ctest --output-on-failure --timeout 600 -j "${VESK_TEST_JOBS:-$(nproc)}" "$@"
