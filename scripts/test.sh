#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test:
#   all tests under AddressSanitizer + UndefinedBehaviorSanitizer,
#   the threaded tests (label "threads") again under ThreadSanitizer.
# Tests that need a sound server run against a private PulseAudio started for the run; those that
# must pass on PipeWire too (label "pipewire" with "pulse") run again against a private PipeWire, where
# the tests of PipeWire alone (label "pipewire" without "pulse") run too; those that need PipeWire without
# pipewire-pulse (label "pipewire-native") run against a private PipeWire in that mode.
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
# The sound-server tests judge real-time sound, and with every processor busy with the tests beside
# them they judge the machine's pace instead (under one CPU hog per processor the ALSA pass-through
# test saw 100-560 dropouts in 8 s, none alone). They run after the rest; they share one server, so
# they run one at a time anyway.
scripts/with-test-pulse.sh ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE 'pulse|pipewire'
scripts/with-test-pulse.sh ctest --test-dir build-asan --output-on-failure -j "$jobs" -L pulse
scripts/with-test-pipewire.sh ctest --test-dir build-asan --output-on-failure -j "$jobs" -L '^pipewire$'
# They share one daemon that some of them kill (the script starts it again): one at a time (their lock).
TONVELL_TEST_PIPEWIRE_PULSE=0 scripts/with-test-pipewire.sh \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" -L pipewire-native
# Smoke run of the pass-through benchmark (the engine on each backend, arecord | aplay, alsaloop,
# module-loopback) on both servers: it must run end to end.
bash bench/wave/run-pass-through-bench.sh --smoke --build build-asan

scripts/build.sh tsan
scripts/with-test-pulse.sh ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L threads -LE 'pulse|pipewire'
# The sound-server tests judge real-time sound: under ThreadSanitizer on a small machine the other
# threaded tests beside them would starve it, so they run after the rest, one at a time.
scripts/with-test-pulse.sh ctest --test-dir build-tsan --output-on-failure -j 1 -L threads -L pulse
scripts/with-test-pipewire.sh ctest --test-dir build-tsan --output-on-failure -j 1 -L threads -L '^pipewire$' -LE pulse
TONVELL_TEST_PIPEWIRE_PULSE=0 scripts/with-test-pipewire.sh \
  ctest --test-dir build-tsan --output-on-failure -j 1 -L threads -L pipewire-native

# The Debian package: built and checked (lintian, appstreamcli, desktop-file-validate), installed here
# with apt, both programs run from the installed files, then purged, leaving nothing behind.
scripts/package.sh
scripts/check-package.sh
