#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test:
#   all tests under AddressSanitizer + UndefinedBehaviorSanitizer,
#   the threaded tests (label "threads") again under ThreadSanitizer.
# Tests that need a sound server run against a private PulseAudio started for the run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/check-format.sh

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The suppressions file is added to whatever options the caller gives.
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}:suppressions=$PWD/scripts/tsan-suppressions.txt"
jobs=$(nproc)

scripts/build.sh asan
scripts/with-test-pulse.sh ctest --test-dir build-asan --output-on-failure -j "$jobs"
# Smoke run of the pass-through benchmark (engine, arecord | aplay, alsaloop): it must run end to end.
bash bench/wave/alsa/run-pass-through-bench.sh 3 build-asan

scripts/build.sh tsan
scripts/with-test-pulse.sh ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L threads
