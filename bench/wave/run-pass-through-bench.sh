#!/usr/bin/env bash
# run-pass-through-bench.sh [OPTIONS] - the pass-through benchmark: the wave engine on each backend
# side by side with `arecord | aplay`, `alsaloop` and the server's own `module-loopback
# latency_msec=40`, in one run, on the same null sinks of a private test server, at 22050 Hz,
# 16 bits, stereo. Per contender: latency, samples unchanged, dropouts, client CPU, the sound
# server's CPU, the client's wakeups per second and its CPU per thread; ratios engine / peer.
#
# Options:
#   --server pulse|pipewire|both   the test server(s) (default both: PulseAudio, then PipeWire)
#   --modes LIST                   comma-separated, run in this order (default steady,starts,low,stall,stress):
#       steady   each contender once with --seconds of noise (latency, drift first/last 5 s, CPU, wakeups)
#       starts   10 separate starts of each contender (default chunks), the latency of each
#       low      the low-latency mode (engine at 100 chunks per second): 10 starts against
#                module-loopback, then a steady run beside the default mode for the CPU
#       lowest   the lowest mode (5 ms chunks at the sinks' own rate) of the sound-server engine and of
#                tonvell-loop, steady beside their default and 10 ms modes and module-loopback, at
#                idle and on the shared desktop (not in the default list)
#       stall    SIGSTOP of the client for 300 ms and for 1 s: latency before, peak, time back
#       stress   `stress-ng --cpu N` (N: the processors online) for 25 s: latency during and after
#       pauses   server and client stopped together 8 times (60-250 ms, as a busy VM host does):
#                latency in the first and the last 5 s (not in the default list)
#       shared   the shared desktop: steady, default and 10 ms modes, engines and tonvell-loop beside
#                module-loopback and arecord | aplay, with other clients on the same devices (a
#                recorder at 10 ms on the source and on the output's monitor, a volume control's
#                level meters, a player at 10 ms into the output)
#       gaps     the server stopped for 150 ms three times: the gaps found beside the dropouts that
#                the engines and tonvell-loop counted (not in the default list)
#       long     10 minutes at idle (engines only): latency at the start and at the end (drift)
#       pipewire the native PipeWire comparison (not in the default list). On PipeWire: the engine on
#                the native backend (engine-pw) and tonvell-loop on it in the default, 10 ms and lowest
#                modes beside pw-loopback (default, -l 10, -l 5), the sound-server engine,
#                module-loopback and arecord | aplay, steady at idle and on the shared
#                desktop at the graph's own quantum; then the native modes and pw-loopback at each
#                forced quantum of --quanta, idle and shared; last, at a 22050 Hz graph (nothing
#                resampled), whether every sample arrives unchanged. On PulseAudio: the same modes of the
#                sound-server engine and tonvell-loop beside module-loopback and arecord | aplay. Each
#                run ends with a summary beside the named peer (latency goals, blocks lost, dropouts,
#                client+server CPU as a ratio of the peer's)
#   --seconds N                    noise per contender in steady and low (default 60)
#   --starts N                     starts per contender in starts and low (default 10)
#   --contenders LIST              the contenders of steady/starts/stall/stress/pauses (default
#                                  engine,engine-pulse,engine-pw,arecord-aplay,alsaloop,module-loopback);
#                                  an engine contender ending in -own (engine-pw-own, engine-loop-pw-low-own)
#                                  opens at the device's own rate (PipeWire: the graph's, nothing resampled)
#   --build DIR                    the build with bench/wave/alsa/passThroughHarness (default build-release)
#   --shared-desktop               run every mode with the shared desktop's other clients beside each contender
#   --quantum N                    PipeWire: force the graph's quantum for every run (pw-metadata -n settings 0
#                                  clock.force-quantum N, reset after); the program never does this
#   --quanta LIST                  the forced quanta of the pipewire mode (default 256,128: the lowest
#                                  mode's goals of 18 and 10 ms)
#   --smoke                        a few seconds of steady and of shared on each server, for CI: it must run end to end,
#                                  and each engine thread may wake at most 1.5 times the figure of the wakes
#                                  table in docs/audio-path.md (check-wakes.sh); on PipeWire also the native
#                                  backend's lowest mode at quantum 256 beside pw-loopback -l 5
#
# An engine contender whose backend or chunk rate is not built in is skipped with a note (the pulse
# backend: TONVELL_AUDIO_BACKEND=pulse; the native PipeWire one, engine-pw: TONVELL_AUDIO_BACKEND=pipewire;
# the low-latency mode: the engine's setChunksPerSecond); the PipeWire contenders are skipped on PulseAudio.
# A benchmark, not a test: it fails only when it cannot run at all, or in --smoke when a thread wakes
# more often than the page allows.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

server=both
modes=steady,starts,low,shared,stall,stress
shared=()
seconds=60
starts=10
contenders=engine,engine-pulse,engine-pw,arecord-aplay,alsaloop,module-loopback
build=$root/build-release
checkWakes=0
quantum=()
quanta=256,128
smoke=0
while [[ $# -gt 0 ]]; do
  case "$1" in
    --server) server=$2; shift 2 ;;
    --modes) modes=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --starts) starts=$2; shift 2 ;;
    --contenders) contenders=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --shared-desktop) shared=(--shared-desktop); shift ;;
    --quantum) quantum=(--quantum "$2"); shift 2 ;;
    --quanta) quanta=$2; shift 2 ;;
    --smoke) modes=steady,shared seconds=3 checkWakes=1 smoke=1; shift ;;
    -h|--help) sed -n '2,/^[^#]/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run-pass-through-bench: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done
[[ "$build" = /* ]] || build=$root/$build
harness=$build/bench/wave/alsa/passThroughHarness
if [[ ! -x "$harness" || ! -x "$build/bench/wave/alsa/passThroughBench" ]]; then
  echo "run-pass-through-bench: $harness not built (scripts/build.sh release)" >&2
  exit 2
fi
for tool in arecord aplay alsaloop pactl parec pacat stress-ng; do
  command -v "$tool" >/dev/null || { echo "run-pass-through-bench: $tool missing" >&2; exit 2; }
done
case "$server" in
  pulse) servers=(pulse) ;;
  pipewire) servers=(pipewire) ;;
  both) servers=(pulse pipewire) ;;
  *) echo "run-pass-through-bench: --server pulse|pipewire|both" >&2; exit 2 ;;
esac

source "$root/bench/runFolder.sh"

# Each mode gets a fresh server, so one mode's leftovers never weigh on the next.
on() {
  local s=$1
  shift
  "$root/scripts/with-test-$s.sh" "$harness" ${shared[@]+"${shared[@]}"} ${quantum[@]+"${quantum[@]}"} "$@"
}

# A steady run (the conditions quiet or shared); with --smoke its wakes are held to the page's.
steadyRun() {
  local s=$1 condition=$2
  shift 2
  if [[ $checkWakes = 0 ]]; then
    on "$s" --mode steady "$@"
    return
  fi
  local out rc=0
  [[ ${#shared[@]} -gt 0 ]] && condition=shared
  out=$(mktemp)
  on "$s" --mode steady "$@" | tee "$out" || rc=$?
  if [[ $rc = 0 ]]; then "$here/check-wakes.sh" "$condition" "$out" || rc=$?; fi
  rm -f "$out"
  return "$rc"
}

status=0
for s in "${servers[@]}"; do
  echo "=== server: $s ==="
  IFS=, read -r -a list <<<"$modes"
  for mode in "${list[@]}"; do
    case "$mode" in
      steady) steadyRun "$s" quiet --seconds "$seconds" --contenders "$contenders" || status=$? ;;
      starts) on "$s" --mode starts --starts "$starts" --contenders "$contenders" || status=$? ;;
      low)
        on "$s" --mode starts --starts "$starts" --contenders engine-low,engine-pulse-low,module-loopback || status=$?
        on "$s" --mode steady --seconds "$seconds" \
          --contenders engine,engine-low,engine-pulse,engine-pulse-low,module-loopback || status=$?
        ;;
      lowest)
        for desk in "" --shared-desktop; do
          on "$s" --mode steady --seconds "$seconds" ${desk:+"$desk"} \
            --contenders engine-pulse,engine-pulse-low,engine-pulse-lowest,engine-loop,engine-loop-low,engine-loop-lowest,module-loopback ||
            status=$?
        done
        ;;
      stall) on "$s" --mode stall --contenders "$contenders" || status=$? ;;
      stress) on "$s" --mode stress --contenders "$contenders" || status=$? ;;
      pauses) on "$s" --mode pauses --contenders "$contenders" || status=$? ;;
      shared)
        steadyRun "$s" shared --seconds "$seconds" --shared-desktop \
          --contenders engine,engine-low,engine-pulse,engine-pulse-low,engine-pw,engine-pw-low,engine-loop,engine-loop-low,module-loopback,arecord-aplay ||
          status=$?
        # The native backend's lowest mode at a forced quantum (its chunk is the quantum).
        if [[ $smoke = 1 && $s = pipewire ]] && "$build/bench/wave/alsa/passThroughBench" backends | grep -qx pipewire; then
          steadyRun "$s" quiet --seconds "$seconds" --quantum 256 --contenders engine-pw-lowest,pw-loopback-5 || status=$?
        fi
        ;;
      pipewire)
        if [[ $s != pipewire ]]; then
          # The same modes on PulseAudio: the sound-server engine and tonvell-loop beside its peers.
          for desk in "" --shared-desktop; do
            on "$s" --mode steady --seconds "$seconds" ${desk:+"$desk"} --contenders \
              engine-pulse,engine-pulse-low,engine-pulse-lowest,engine-loop,engine-loop-low,engine-loop-lowest,module-loopback,arecord-aplay ||
              status=$?
          done
          continue
        fi
        # (tonvell-loop as users start it, engine-loop, takes the native backend here by itself: it is
        # engine-loop-pw.)
        native=engine-pw,engine-pw-low,engine-pw-lowest,engine-loop-pw,engine-loop-pw-low,engine-loop-pw-lowest
        peers=pw-loopback,pw-loopback-10,pw-loopback-5
        for desk in "" --shared-desktop; do
          on "$s" --mode steady --seconds "$seconds" ${desk:+"$desk"} --contenders \
            "$native,$peers,engine-pulse,engine-pulse-low,module-loopback,arecord-aplay" ||
            status=$?
        done
        IFS=, read -r -a qs <<<"$quanta"
        for q in "${qs[@]}"; do
          for desk in "" --shared-desktop; do
            on "$s" --mode steady --seconds "$seconds" --quantum "$q" ${desk:+"$desk"} --contenders "$native,$peers" ||
              status=$?
          done
        done
        # Where the graph is transparent (its rate the sinks' and the engine's, 22050 Hz): samples unchanged.
        TONVELL_TEST_PIPEWIRE_RATE=22050 on "$s" --mode steady --seconds "$seconds" \
          --contenders engine-pw,engine-pw-low,engine-pw-lowest,engine-loop-pw,pw-loopback || status=$?
        ;;
      gaps)
        on "$s" --mode gaps --contenders engine-pulse,engine-pulse-low,engine-loop,engine-loop-low,module-loopback ||
          status=$?
        ;;
      long) on "$s" --mode steady --seconds 600 --contenders engine,engine-pulse || status=$? ;;
      *) echo "run-pass-through-bench: unknown mode $mode" >&2; exit 2 ;;
    esac
  done
done
exit "$status"
