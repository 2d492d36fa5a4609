#!/usr/bin/env bash
# Builds one fuzz target with clang's libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer, in its own build folder, and runs it from its checked-in seeds.
#
#   scripts/fuzz.sh NAME SECONDS      NAME: known_plugins, project, audio, service_reply, host_settings or state_file
#
# New inputs the run finds go to build-fuzz/corpus/NAME (the checked-in seeds are only read);
# anything that crashes, leaks, hangs past FUZZ_TIMEOUT seconds or grows past FUZZ_RSS_MB is
# written to build-fuzz/findings/NAME/ and ends the run with a failure. VESK_JOBS limits the
# compile jobs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
name="${1:?usage: scripts/fuzz.sh NAME SECONDS}"
seconds="${2:?usage: scripts/fuzz.sh NAME SECONDS}"
build="${VESK_BUILD_DIR:-$root/build-fuzz}"
seeds="$root/fuzz/corpus/$name"
[ -d "$seeds" ] || { echo "no fuzz target named $name (see fuzz/corpus)"; exit 2; }

# The fuzzer's runtime and the compiler it comes with; only this script needs them.
"$root/scripts/install-deps.sh" clang-14 libclang-rt-14-dev

generator=()
if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null; then
  generator=(-G Ninja)
fi
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVESK_SANITIZE=address,undefined -DVESK_FUZZ=ON -DVESK_BUILD_TESTS=OFF -DVESK_BUILD_BENCHMARKS=OFF
cmake --build "$build" -j "${VESK_JOBS:-$(nproc)}" --target "fuzz_$name"

corpus="$build/corpus/$name"
findings="$build/findings/$name"
mkdir -p "$corpus" "$findings"
# The readers write and set aside their files under the temporary folder; settings they look up
# go to a folder of the run's own.
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
suppressions="$root/tests/sanitizers"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" TMPDIR="$home"
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$suppressions/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$suppressions/ubsan.supp"
"$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout="${FUZZ_TIMEOUT:-10}" \
  -rss_limit_mb="${FUZZ_RSS_MB:-2048}" -print_final_stats=1 -artifact_prefix="$findings/" \
  "$corpus" "$seeds"
