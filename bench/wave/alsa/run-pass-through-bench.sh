#!/usr/bin/env bash
# run-pass-through-bench.sh [SECONDS] [BUILD_DIR] - the pass-through benchmark on a private PulseAudio.
#
# Measures, in one run and on the same null sinks, the wave engine's capture -> playback pass-through
# on the ALSA backend, `arecord | aplay` and `alsaloop` at 22050 Hz, 16 bits, stereo: end-to-end
# latency, samples unchanged, dropouts, CPU. SECONDS of noise per contender (default 60; CI runs a
# short smoke run with 3). BUILD_DIR defaults to build-release (scripts/build.sh release).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
seconds=${1:-60}
build=${2:-$root/build-release}
bin="$build/bench/wave/alsa/passThroughBench"
if [[ ! -x "$bin" ]]; then
  echo "run-pass-through-bench: $bin not built (scripts/build.sh release)" >&2
  exit 2
fi
for tool in arecord aplay alsaloop; do
  command -v "$tool" >/dev/null || { echo "run-pass-through-bench: $tool missing (alsa-utils)" >&2; exit 2; }
done
exec "$root/scripts/with-test-pulse.sh" "$bin" measure --seconds "$seconds"
