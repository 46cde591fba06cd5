#!/usr/bin/env bash
# with-test-pulse.sh CMD... - runs CMD against a private PulseAudio server and stops it afterwards.
#
# The server lives in a fresh temporary directory (several runs may overlap), listens only on a
# unix socket there, reads no user or system start-up script and leaves no state behind.
# It has two null sinks at 22050 Hz, 16 bits, stereo:
#
#   src  - play test signals into it; its monitor "src.monitor" is the default source, so
#          ALSA's "default" (and "pulse") capture PCM records what is played into src;
#   dst  - the default sink, so ALSA's "default" playback PCM plays into it; record what
#          arrived from "dst.monitor".
#
# Exported for CMD: PULSE_SERVER, PULSE_RUNTIME_PATH, PULSE_COOKIE, PULSE_CLIENTCONFIG
# (autospawn off, so a client never starts a stray server of its own), ALSA_CONFIG_PATH
# (ALSA's "default" PCM and control go to PulseAudio whatever the machine's own ALSA setup),
# TONVELL_TEST_PULSE=1 and TONVELL_TEST_PULSE_PID (the server's process id, for tests that
# kill it on purpose). Tests that stop the server and start it again use:
#   TONVELL_TEST_PULSE_START    - a command that starts the server again at the same socket, with
#                                 the same sinks, and returns once it answers (exit 97 if it cannot);
#   TONVELL_TEST_PULSE_PIDFILE  - a file holding the process id of the server running now.
#
# The sinks never rewind, so a monitor records exactly what was played. An idle null sink's
# monitor may deliver nothing for about 2 s after the first client connects, and a stream that
# starts into an idle sink may lose its first few ms: lead test signals in with silence. Where the
# process may (root), the server runs with real-time priority so tests survive a loaded machine.
#
# The server is stopped by its process id and the directory removed on every exit; the exit
# status is CMD's. When the server cannot start, the script says why and exits with 97. When it
# had gone before CMD ended (killed by a test on purpose, or of its own accord), the end of its
# log is printed first: the directory goes with the run, and with it the only word of why.
set -euo pipefail

if [[ $# -eq 0 || "$1" == "-h" || "$1" == "--help" ]]; then
  sed -n '2,/^[^#]/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'
  [[ $# -eq 0 ]] && exit 2 || exit 0
fi

for tool in pulseaudio pactl; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "with-test-pulse: '$tool' not found (install pulseaudio and pulseaudio-utils)" >&2
    exit 97
  fi
done

rate=${TONVELL_TEST_PULSE_RATE:-22050}
dir=$(mktemp -d "${TMPDIR:-/tmp}/tonvell-pulse.XXXXXX")
pid=""

stop_server() {
  # A test may have started the server again: the one to stop is the last one started.
  [[ -s "$dir/server.pid" ]] && pid=$(<"$dir/server.pid")
  if [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null || true
    # PulseAudio exits within a few hundred ms on SIGTERM; give it 5 s, then force it.
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  [[ -n "$pid" ]] && wait "$pid" 2>/dev/null || true
  pid=""
}
report_lost_server() {
  # Only once the server was up (the status is set just before CMD runs): a failed start has
  # printed the log already.
  [[ -n "${status:-}" && -s "$dir/server.pid" ]] || return 0
  local last
  last=$(<"$dir/server.pid")
  # A server started by start-server is not our child: once dead it may stay a zombie (where
  # nothing reaps orphans), which kill -0 still finds.
  [[ -r "/proc/$last/stat" && "$(awk '{print $3}' "/proc/$last/stat" 2>/dev/null)" != Z ]] && return 0
  echo "with-test-pulse: the server (pid $last) had exited before the command ended; its log ends:" >&2
  tail -n 30 "$dir/server.log" 2>/dev/null | sed 's/^/  /' >&2 || true
}
cleanup() {
  report_lost_server
  stop_server
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

mkdir -p "$dir/runtime" "$dir/state" "$dir/config"
chmod 700 "$dir" "$dir/runtime"
socket="$dir/runtime/native"

# Only what the tests need: the socket and two null sinks with a fixed format, so the signal
# crosses the server without resampling and arrives bit for bit.
cat >"$dir/server.pa" <<EOF
load-module module-native-protocol-unix socket=$socket auth-anonymous=1 auth-cookie-enabled=0
load-module module-null-sink sink_name=src rate=$rate channels=2 format=s16le norewinds=1 sink_properties=device.description=src
load-module module-null-sink sink_name=dst rate=$rate channels=2 format=s16le norewinds=1 sink_properties=device.description=dst
set-default-sink dst
set-default-source src.monitor
EOF
# Our own daemon.conf instead of the machine's or the user's: the same format everywhere.
cat >"$dir/daemon.conf" <<EOF
default-sample-format = s16le
default-sample-rate = $rate
default-sample-channels = 2
avoid-resampling = yes
flat-volumes = no
EOF
# Sound crosses the socket, not shared memory. With the clients' shared memory (memfd or POSIX),
# a stream played into one null sink while another client records its monitor makes the server
# forward blocks imported from one client to another; with the player started and stopped again
# and again (as tests and benchmarks do), that aborted the server on the bench machine in three
# runs of 200 rounds out of four, with pacat and parec alone: one of two with memfd
# (pthread_mutex_lock asserting), both with POSIX shared memory (memblock.c asserting, at rounds 8
# and 1). With enable-shm = no, two runs of 200 rounds ran clean; every client carries the same,
# small, extra copy.
printf 'autospawn = no\nenable-shm = no\n' >"$dir/client.conf"
: >"$dir/cookie"
# ALSA reads its own top-level file, then ours: "default" becomes the pulse plugin.
printf 'pcm.!default { type pulse }\nctl.!default { type pulse }\n' >"$dir/asound.conf"

# The start, as a script of its own so that tests can start the server again after stopping it.
# The server runs in the background and its process id goes to server.pid; the script returns once
# the server answers.
cat >"$dir/start-server" <<EOF
#!/usr/bin/env bash
set -u
env HOME="$dir/state" XDG_CONFIG_HOME="$dir/config" XDG_RUNTIME_DIR="$dir/runtime" \\
    PULSE_RUNTIME_PATH="$dir/runtime" PULSE_STATE_PATH="$dir/state" PULSE_CLIENTCONFIG="$dir/client.conf" \\
    PULSE_CONFIG="$dir/daemon.conf" DBUS_SESSION_BUS_ADDRESS=disabled: \\
  pulseaudio -n -F "$dir/server.pa" --daemonize=no --system=no --use-pid-file=no \\
    --exit-idle-time=-1 --realtime=yes --high-priority=yes --disallow-exit=no \\
    --log-target="file:$dir/server.log" --log-level=notice </dev/null >/dev/null 2>>"$dir/server.log" &
server=\$!
echo "\$server" >"$dir/server.pid"
for _ in \$(seq 100); do   # up to 10 s on a loaded machine
  kill -0 "\$server" 2>/dev/null || break
  if PULSE_SERVER="unix:$socket" PULSE_CLIENTCONFIG="$dir/client.conf" pactl list short sinks 2>/dev/null |
      grep -q \$'\tdst\t'; then
    exit 0
  fi
  sleep 0.1
done
exit 97
EOF
chmod +x "$dir/start-server"

export PULSE_SERVER="unix:$socket"
export PULSE_RUNTIME_PATH="$dir/runtime"
export PULSE_COOKIE="$dir/cookie"
export PULSE_CLIENTCONFIG="$dir/client.conf"
export ALSA_CONFIG_PATH="${TONVELL_ALSA_BASE_CONFIG:-/usr/share/alsa/alsa.conf}:$dir/asound.conf"

if ! "$dir/start-server"; then
  echo "with-test-pulse: the private PulseAudio server did not start; its log:" >&2
  sed 's/^/  /' "$dir/server.log" >&2 2>/dev/null || true
  exit 97
fi
pid=$(<"$dir/server.pid")

export TONVELL_TEST_PULSE=1
export TONVELL_TEST_PULSE_PID="$pid"
export TONVELL_TEST_PULSE_START="$dir/start-server"
export TONVELL_TEST_PULSE_PIDFILE="$dir/server.pid"

status=0
"$@" || status=$?
exit "$status"
