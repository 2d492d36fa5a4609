#!/usr/bin/env bash
# Configures the build folder and builds everything (application, tests, benchmarks), or only the
# targets named.
#
#   scripts/build.sh [-DNAME=VALUE ...] [TARGET ...]
#
# Arguments that start with "-" go to the configuration, the others name targets (Vesk_Standalone
# is the application). VESK_BUILD_DIR is the build folder (./build), VESK_BUILD_TYPE its type
# (RelWithDebInfo), VESK_JOBS the compile jobs run at once (all processors).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VESK_BUILD_DIR:-$root/build}"
jobs="${VESK_JOBS:-$(nproc)}"

options=()
targets=()
for argument in "$@"; do
  case "$argument" in
    -*) options+=("$argument") ;;
    *) targets+=(--target "$argument") ;;
  esac
done

generator=()
if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null; then
  generator=(-G Ninja)
fi
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE="${VESK_BUILD_TYPE:-RelWithDebInfo}" "${options[@]}"
cmake --build "$build" -j "$jobs" "${targets[@]}"
