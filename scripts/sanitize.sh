#!/usr/bin/env bash
# Builds the whole suite under AddressSanitizer with UndefinedBehaviorSanitizer, and under
# ThreadSanitizer, each in its own build folder, and runs every test under each. Any report ends
# the test that caused it, so both runs pass only when they are clean.
#
#   scripts/sanitize.sh            both runs
#   scripts/sanitize.sh asan       only AddressSanitizer + UndefinedBehaviorSanitizer
#   scripts/sanitize.sh tsan       only ThreadSanitizer
# VESK_JOBS limits the compile jobs, VESK_TEST_JOBS the tests run at once.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
suppressions="$root/tests/sanitizers"
which="${1:-all}"

build_suite() {
  local name="$1" sanitizer="$2" build="$root/build-$1"
  echo "== $name: building in $build"
  # Sanitized code runs several times slower; benchmarks would measure nothing useful.
  VESK_BUILD_DIR="$build" VESK_BUILD_TYPE=RelWithDebInfo "$root/scripts/build.sh" \
    -DVESK_SANITIZE="$sanitizer" -DVESK_BUILD_BENCHMARKS=OFF
}

run_suite() {
  local name="$1" build="$root/build-$1"
  shift
  echo "== $name: running the suite"
  (cd "$build" && xvfb-run -a -s "-screen 0 1600x1000x24" \
    ctest --output-on-failure -j "${VESK_TEST_JOBS:-$(nproc)}" "$@")
}

# Runs a probe of ours that the sanitizer must report despite the suppressions: it must fail,
# and its output must hold every one of the texts after the message given for a silent probe.
expect_reported() {
  local probe="$1" silenced="$2" output wanted
  shift 2
  if output="$("$probe" 2>&1)"; then
    echo "$output"
    echo "$silenced" >&2
    return 1
  fi
  for wanted in "$@"; do
    if ! grep -q "$wanted" <<<"$output"; then
      echo "$output"
      echo "the probe $(basename "$probe") failed without the report it exists to show" >&2
      return 1
    fi
  done
}

# The suppressions must hide only the framework's own races: a race of ours reached from a frame
# named like the framework's JACK process callback, as our processBlock is while JACK plays, is
# still reported under them.
check_ours_still_reported() {
  echo "== tsan: a race of ours under the JACK device's frames is still reported"
  expect_reported "$root/build-tsan/tests/sanitizers/vesk_jack_like_race" \
    "the suppressions hid a race of ours under juce::JackAudioIODevice::process" \
    "ThreadSanitizer: data race" "juce::JackAudioIODevice::process"
}

# The same for leaks: the suppressions must hide only what the LV2 library loses on its own; a
# node of ours made through its constructors and never freed is still reported under them.
check_our_leak_still_reported() {
  echo "== asan: a leak of ours made through the LV2 library is still reported"
  expect_reported "$root/build-asan/tests/sanitizers/vesk_leak_under_lilv" \
    "the suppressions hid a leak of ours made through lilv_new_string" \
    "ERROR: LeakSanitizer" "lilv_new_string" "forgetAPathNode"
}

status=0
if [ "$which" = all ] || [ "$which" = asan ]; then
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
  export LSAN_OPTIONS="suppressions=$suppressions/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$suppressions/ubsan.supp"
  if build_suite asan "address,undefined"; then
    check_our_leak_still_reported || status=1
    run_suite asan || status=1
  else
    status=1
  fi
  unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS
fi
if [ "$which" = all ] || [ "$which" = tsan ]; then
  export TSAN_OPTIONS="halt_on_error=1:second_deadly_signal=1:suppressions=$suppressions/tsan.supp"
  # The road's pictures are timed for the application at its own speed; under ThreadSanitizer it
  # runs several times slower and is shot before it has acted. Its threads are the ones the other
  # window tests already run under it.
  if build_suite tsan thread; then
    check_ours_still_reported || status=1
    run_suite tsan -E '^Road\.' || status=1
  else
    status=1
  fi
fi
exit $status
