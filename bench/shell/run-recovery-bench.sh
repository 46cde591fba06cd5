#!/usr/bin/env bash
# run-recovery-bench.sh [--tries N] [--build DIR] [--low-latency] [--loop-only] - how the program comes back after
# sound was taken away, on a private PulseAudio server (scripts/with-test-pulse.sh), N tries of each:
#
#   sinksCaptureSideFirst   src unloaded, then dst; src loaded again, then dst (a USB card unplugged)
#   sinksPlaybackSideFirst  the same, dst first
#   serverKilled            the server killed (SIGKILL) and started again
#   closeRestartOpen        the device closed from the menu, the server restarted, the device opened
#
# The tray program's window with its real components (bench/shell/recoveryBench.cpp) reports per
# try: how long after the server or the last card answered both devices were open again, and the
# playback delay (the engine's estimate: input waiting, queued, and what the server still holds)
# before the loss and 2-3 s after the reopening. Goal: open within 0.5 s, delay within 10 ms.
#
# tonvell-loop, the other contender, does not reopen a lost device (it ends with status 1), so it
# runs the one scenario that applies: stopped, the server restarted, started again; its status
# line's delay before and 2-3 s after, and how long after the start its two streams were on the
# server. Build first: scripts/build.sh release.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
tries=10
build="$here/build-release"
low=()
window=1
while [[ $# -gt 0 ]]; do
  case "$1" in
    --tries) tries=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --low-latency) low=(--low-latency); shift ;;
    --loop-only) window=0; shift ;;
    -h|--help) sed -n '2,/^[^#]/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run-recovery-bench: unknown option $1" >&2; exit 2 ;;
  esac
done
bench="$build/bench/shell/recovery_bench"
loop="$build/shell/loop/tonvell-loop"
for f in "$bench" "$loop"; do
  [[ -x "$f" ]] || { echo "run-recovery-bench: $f missing (scripts/build.sh release)" >&2; exit 2; }
done

source "$here/bench/runFolder.sh"
echo "== machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
if [[ $window -eq 1 ]]; then
  echo "== the window (tonvell's recovery), $tries tries each"
  "$here/scripts/with-test-pulse.sh" "$bench" --tries="$tries" "${low[@]}" 2> >(grep -v '^  W:\|qt.core.qobject' >&2) || true
fi

echo "== tonvell-loop: stopped, server restarted, started again; $tries tries"
TRIES=$tries LOOP=$loop LOW="${low[*]}" "$here/scripts/with-test-pulse.sh" bash -c '
  set -u
  log=$(mktemp)
  # Its streams on the server: a sink input and a source output of the program tonvell-loop.
  streams() {
    local n=0 k kind
    for kind in sink-inputs source-outputs; do
      k=$(pactl list $kind 2>/dev/null | grep -c "application.process.binary = \"tonvell-loop\"")
      n=$((n + k))
    done
    echo $n
  }
  # The delay of the status line of second N (0: the last one).
  delayAt() {
    local lines
    lines=$(grep "delay *[0-9]* ms" "$log" | grep -v "^ran ")
    if [[ $1 -eq 0 ]]; then lines=$(tail -n 1 <<<"$lines"); else lines=$(sed -n "${1}p" <<<"$lines"); fi
    sed -n "s/.*delay *\([0-9]*\) ms.*/\1/p" <<<"$lines"
  }
  for i in $(seq "$TRIES"); do
    "$LOOP" --status --time=5 $LOW >"$log" 2>&1
    before=$(delayAt 0)
    kill -TERM "$(cat "$TONVELL_TEST_PULSE_PIDFILE")"
    while pactl info >/dev/null 2>&1; do sleep 0.05; done
    "$TONVELL_TEST_PULSE_START"
    t0=$(date +%s%N)
    "$LOOP" --status --time=5 $LOW >"$log" 2>&1 &
    pid=$!
    until [[ $(streams) -ge 2 ]] || ! kill -0 $pid 2>/dev/null; do sleep 0.01; done
    open=$(( ($(date +%s%N) - t0) / 1000000 ))
    wait $pid || true
    after=$(delayAt 3)
    printf "tonvell-loop try %2d: open %5d ms after the server answered (the program starting), delay %s -> %s ms\n" \
      "$i" "$open" "${before:-?}" "${after:-?}"
  done
  rm -f "$log"
' 2> >(grep -v '^  W:' >&2)
