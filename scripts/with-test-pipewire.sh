#!/usr/bin/env bash
# with-test-pipewire.sh CMD... - runs CMD against a private PipeWire server (pipewire + wireplumber
# + pipewire-pulse on a private D-Bus session) and stops it afterwards.
#
# The same contract as with-test-pulse.sh: CMD talks to the server through the PulseAudio protocol
# (pipewire-pulse), which has two null sinks made with `pactl load-module module-null-sink`:
#
#   src  - play test signals into it; its monitor "src.monitor" is the default source, so
#          ALSA's "default" (and "pulse") capture PCM records what is played into src;
#   dst  - the default sink, so ALSA's "default" playback PCM plays into it; record what
#          arrived from "dst.monitor".
#
# Everything lives in a fresh temporary directory (several runs may overlap): runtime directory,
# sockets, configuration and state. Neither the user's nor the machine's PipeWire configuration is
# changed or used for state; wireplumber's ALSA, Bluetooth, V4L2 and libcamera monitors are off, so
# the server never opens a real sound card. (pipewire-alsa is neither needed nor wanted.)
#
# PipeWire is not bit-transparent: it converts every stream to float and to its own graph rate
# (48000 Hz here, the usual desktop rate, unless TONVELL_TEST_PIPEWIRE_RATE says otherwise).
# Tests on it judge a pass-through by correlation and latency, not by samples unchanged; they see
# TONVELL_TEST_PIPEWIRE=1.
#
# Exported for CMD: PULSE_SERVER, PULSE_RUNTIME_PATH, PULSE_COOKIE, PULSE_CLIENTCONFIG,
# ALSA_CONFIG_PATH (as with-test-pulse.sh), XDG_RUNTIME_DIR and PIPEWIRE_RUNTIME_DIR (native
# PipeWire clients such as pw-cli find the private server), TONVELL_TEST_PULSE=1 and
# TONVELL_TEST_PULSE_PID (pipewire-pulse: the process a PulseAudio client talks to, for tests that
# kill the server on purpose), TONVELL_TEST_PIPEWIRE=1, TONVELL_TEST_PIPEWIRE_PID (the pipewire
# daemon: the graph runs there), TONVELL_TEST_PIPEWIRE_PULSE_PID, TONVELL_TEST_WIREPLUMBER_PID and
# TONVELL_TEST_SERVER_PIDS (all of them, comma-separated, for measuring the server's CPU).
#
# Native mode (TONVELL_TEST_PIPEWIRE_PULSE=0): pipewire-pulse is not started, as on a desktop that
# has none. The two null sinks are then objects of the daemon's own configuration (node.name src and
# dst, media.class Audio/Sink, at the graph's rate; made again whenever the daemon starts), and the
# defaults are set through the "default" metadata: the default source is "src" (a capture of it
# records what is played into src, as src.monitor does), the default sink "dst". CMD sees
# TONVELL_TEST_PIPEWIRE_PULSE=0 and not TONVELL_TEST_PULSE, TONVELL_TEST_PULSE_PID or
# TONVELL_TEST_PIPEWIRE_PULSE_PID; PULSE_SERVER and ALSA_CONFIG_PATH still point into the private
# directory, where no pulse server listens, so a pulse or ALSA "default" client fails there instead of
# reaching the desktop's own server or card. The daemon and wireplumber are kept running as a
# service manager keeps them: when one of them ends (a test that kills it), it is started again after
# TONVELL_TEST_PIPEWIRE_RESTART_MS (default 1000) ms. Their current ids are in the files named by
# TONVELL_TEST_PIPEWIRE_PID_FILE and TONVELL_TEST_WIREPLUMBER_PID_FILE (the _PID variables name the
# first ones).
#
# The processes are stopped by their ids and the directory removed on every exit; the exit status
# is CMD's. When the server cannot start, the script says why and exits with 97. When one of them
# had gone before CMD ended, the end of their log is printed first (it goes with the directory).
set -euo pipefail

if [[ $# -eq 0 || "$1" == "-h" || "$1" == "--help" ]]; then
  sed -n '2,/^[^#]/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'
  [[ $# -eq 0 ]] && exit 2 || exit 0
fi

with_pulse=1
[[ "${TONVELL_TEST_PIPEWIRE_PULSE:-1}" == 0 ]] && with_pulse=0
tools=(pipewire wireplumber dbus-daemon pw-metadata)
[[ $with_pulse -eq 1 ]] && tools+=(pipewire-pulse pactl)
for tool in "${tools[@]}"; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "with-test-pipewire: '$tool' not found (install pipewire pipewire-bin pipewire-pulse wireplumber dbus pulseaudio-utils)" >&2
    exit 97
  fi
done

rate=${TONVELL_TEST_PIPEWIRE_RATE:-48000}
sink_rate=${TONVELL_TEST_PULSE_RATE:-22050}
dir=$(mktemp -d "${TMPDIR:-/tmp}/tonvell-pipewire.XXXXXX")
dbus_pid="" pw_pid="" wp_pid="" pp_pid=""

stop_pid() {
  local p=$1
  [[ -n "$p" ]] || return 0
  if kill -0 "$p" 2>/dev/null; then
    kill -TERM "$p" 2>/dev/null || true
    for _ in $(seq 50); do   # 5 s, then force
      kill -0 "$p" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$p" 2>/dev/null || true
  fi
  wait "$p" 2>/dev/null || true
}
report_lost_servers() {
  # Only once the servers were up (the status is set just before CMD runs): a start that failed
  # has printed the log already.
  [[ -n "${status:-}" ]] || return 0
  local name p gone="" names
  names="pipewire:$pw_pid wireplumber:$wp_pid pipewire-pulse:$pp_pid"
  [[ $with_pulse -eq 0 ]] && names="pipewire:$(current_pid pipewire) wireplumber:$(current_pid wireplumber)"
  for name in $names; do
    p=${name#*:}
    [[ -n "$p" ]] && ! kill -0 "$p" 2>/dev/null && gone+=" ${name%%:*}"
  done
  [[ -z "$gone" ]] && return 0
  echo "with-test-pipewire: gone before the command ended:$gone; the servers' log ends:" >&2
  tail -n 30 "$log" 2>/dev/null | sed 's/^/  /' >&2 || true
}
# Native mode: runs a server again whenever it ends, until the directory's stop mark is made; the
# current id is in $dir/<name>.pid.
supervise() {
  local name=$1 p code
  shift
  while [[ ! -e "$dir/stopping" ]]; do
    [[ "$name" == wireplumber ]] && wait_for_daemon
    env "${server_env[@]}" "$@" </dev/null >/dev/null 2>>"$log" &
    p=$!
    echo "$p" >"$dir/$name.pid.new" && mv "$dir/$name.pid.new" "$dir/$name.pid"
    code=0
    wait "$p" 2>/dev/null || code=$?
    [[ -e "$dir/stopping" ]] && break
    echo "with-test-pipewire: $name ended (exit status $code); starting it again" >>"$log"
    sleep "$restart_delay"
  done
}
stop_supervised() {
  local supervisor=$1 name=$2
  [[ -n "$supervisor" ]] || return 0
  local p=""
  [[ -f "$dir/$name.pid" ]] && p=$(cat "$dir/$name.pid")
  [[ -n "$p" ]] && kill -0 "$p" 2>/dev/null && kill -TERM "$p" 2>/dev/null || true
  for _ in $(seq 50); do
    kill -0 "$supervisor" 2>/dev/null || break
    sleep 0.1
  done
  [[ -n "$p" ]] && kill -KILL "$p" 2>/dev/null || true
  kill -KILL "$supervisor" 2>/dev/null || true
  wait "$supervisor" 2>/dev/null || true
}
current_pid() { cat "$dir/$1.pid" 2>/dev/null || true; }
# A session manager started before the daemon answers gives up at once: wait for it (at most 5 s).
wait_for_daemon() {
  for _ in $(seq 50); do
    [[ -e "$dir/stopping" ]] && return 0
    pw-cli info 0 >/dev/null 2>&1 && return 0
    sleep 0.1
  done
}
cleanup() {
  report_lost_servers
  if [[ $with_pulse -eq 0 ]]; then
    : >"$dir/stopping"
    stop_supervised "$wp_pid" wireplumber
    stop_supervised "$pw_pid" pipewire
    wp_pid="" pw_pid=""
  fi
  # Clients first, the graph last, the bus at the very end.
  stop_pid "$pp_pid"
  stop_pid "$wp_pid"
  stop_pid "$pw_pid"
  stop_pid "$dbus_pid"
  dbus_pid="" pw_pid="" wp_pid="" pp_pid=""
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

mkdir -p "$dir/runtime" "$dir/state" "$dir/config/pipewire/pipewire.conf.d" \
  "$dir/config/wireplumber/main.lua.d" "$dir/config/wireplumber/bluetooth.lua.d" "$dir/home"
chmod 700 "$dir" "$dir/runtime"

# The graph's rate; a null sink made through the pulse protocol follows it.
cat >"$dir/config/pipewire/pipewire.conf.d/50-tonvell-test.conf" <<EOF
context.properties = {
    default.clock.rate = $rate
    default.clock.allowed-rates = [ $rate ]
    module.x11.bell = false
}
EOF
if [[ $with_pulse -eq 0 ]]; then
  # The null sinks, as the daemon's own objects: they come back with it after a restart.
  null_sink() {
    cat <<EOF
    { factory = adapter
      args = {
        factory.name = support.null-audio-sink
        node.name = $1
        node.description = $1
        media.class = Audio/Sink
        audio.position = [ FL FR ]
        monitor.channel-volumes = true
        node.driver = true
      }
    }
EOF
  }
  { echo 'context.objects = ['; null_sink src; null_sink dst; echo ']'; } \
    >"$dir/config/pipewire/pipewire.conf.d/60-tonvell-test-sinks.conf"
  # The user's choice of defaults as wireplumber keeps it: it sets them at every start, also after a
  # restart that comes before it had written its state.
  mkdir -p "$dir/state/wireplumber"
  printf '[default-nodes]\ndefault.configured.audio.sink=dst\ndefault.configured.audio.source=src\n' \
    >"$dir/state/wireplumber/default-nodes"
fi
# No device monitors: the private server must never open a real card or camera.
cat >"$dir/config/wireplumber/main.lua.d/51-tonvell-test.lua" <<'EOF'
alsa_monitor.enabled = false
v4l2_monitor.enabled = false
libcamera_monitor.enabled = false
EOF
printf 'bluez_monitor.enabled = false\n' >"$dir/config/wireplumber/bluetooth.lua.d/51-tonvell-test.lua"

# A private session bus (wireplumber needs one); no system bus is used.
cat >"$dir/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$dir/runtime/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF

printf 'autospawn = no\n' >"$dir/client.conf"
: >"$dir/cookie"
printf 'pcm.!default { type pulse }\nctl.!default { type pulse }\n' >"$dir/asound.conf"

export XDG_RUNTIME_DIR="$dir/runtime"
export PIPEWIRE_RUNTIME_DIR="$dir/runtime"
unset PIPEWIRE_REMOTE || true
# Only the servers get the private home, configuration, state and bus; CMD keeps its own.
server_env=(-u DISPLAY -u WAYLAND_DISPLAY -u PIPEWIRE_CONFIG_DIR HOME="$dir/home" XDG_CONFIG_HOME="$dir/config"
  XDG_STATE_HOME="$dir/state" XDG_DATA_HOME="$dir/state" DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/runtime/bus")
log="$dir/server.log"

dbus-daemon --config-file="$dir/bus.conf" --nofork --nopidfile </dev/null >/dev/null 2>>"$log" &
dbus_pid=$!
for _ in $(seq 50); do [[ -S "$dir/runtime/bus" ]] && break; sleep 0.1; done

if [[ $with_pulse -eq 0 ]]; then
  restart_ms=${TONVELL_TEST_PIPEWIRE_RESTART_MS:-1000}
  restart_delay=$(printf '%d.%03d' $((restart_ms / 1000)) $((restart_ms % 1000)))
  supervise pipewire pipewire &
  pw_pid=$!   # the supervisors; the servers' own ids are in their files
  for _ in $(seq 100); do [[ -S "$dir/runtime/pipewire-0" ]] && break; kill -0 "$pw_pid" 2>/dev/null || break; sleep 0.1; done
  supervise wireplumber wireplumber &
  wp_pid=$!
  for _ in $(seq 50); do [[ -f "$dir/wireplumber.pid" ]] && break; sleep 0.1; done
else
env "${server_env[@]}" pipewire </dev/null >/dev/null 2>>"$log" &
pw_pid=$!
for _ in $(seq 100); do [[ -S "$dir/runtime/pipewire-0" ]] && break; kill -0 "$pw_pid" 2>/dev/null || break; sleep 0.1; done
env "${server_env[@]}" wireplumber </dev/null >/dev/null 2>>"$log" &
wp_pid=$!
env "${server_env[@]}" pipewire-pulse </dev/null >/dev/null 2>>"$log" &
pp_pid=$!
fi

export PULSE_SERVER="unix:$dir/runtime/pulse/native"
export PULSE_RUNTIME_PATH="$dir/runtime/pulse"
export PULSE_COOKIE="$dir/cookie"
export PULSE_CLIENTCONFIG="$dir/client.conf"
export ALSA_CONFIG_PATH="${TONVELL_ALSA_BASE_CONFIG:-/usr/share/alsa/alsa.conf}:$dir/asound.conf"

fail() {
  echo "with-test-pipewire: $1; the servers' log:" >&2
  sed 's/^/  /' "$log" >&2 2>/dev/null || true
  exit 97
}
alive() { kill -0 "$dbus_pid" 2>/dev/null && kill -0 "$pw_pid" 2>/dev/null && kill -0 "$wp_pid" 2>/dev/null && kill -0 "$pp_pid" 2>/dev/null; }

if [[ $with_pulse -eq 1 ]]; then
  ready=0
  for _ in $(seq 100); do   # up to 10 s on a loaded machine
    alive || break
    if pactl info >/dev/null 2>&1; then ready=1; break; fi
    sleep 0.1
  done
  [[ $ready -eq 1 ]] || fail "the private PipeWire server did not start"

  for sink in src dst; do
    pactl load-module module-null-sink sink_name=$sink rate=$sink_rate channels=2 format=s16le \
      "sink_properties=device.description=$sink" >/dev/null 2>>"$log" || fail "could not make the null sink $sink"
  done
  # The sinks appear once wireplumber has seen them; only then do defaults stick.
  ready=0
  for _ in $(seq 100); do
    alive || break
    sinks=$(pactl list short sinks 2>/dev/null || true)
    if grep -q $'\tsrc\t' <<<"$sinks" && grep -q $'\tdst\t' <<<"$sinks"; then ready=1; break; fi
    sleep 0.1
  done
  [[ $ready -eq 1 ]] || fail "the null sinks did not appear"
  pactl set-default-sink dst 2>>"$log" || fail "could not make dst the default sink"
  pactl set-default-source src.monitor 2>>"$log" || fail "could not make src.monitor the default source"
  ready=0
  for _ in $(seq 50); do
    info=$(pactl info 2>/dev/null || true)
    if grep -q '^Default Sink: dst$' <<<"$info" && grep -q '^Default Source: src.monitor$' <<<"$info"; then
      ready=1
      break
    fi
    sleep 0.1
  done
  [[ $ready -eq 1 ]] || fail "the defaults did not take (dst, src.monitor)"
else
  # Native mode: the daemon answers, wireplumber has made the "default" metadata and the configured
  # null sinks are there; then the defaults are set as a user's choice (wireplumber keeps it).
  native_alive() {
    local p
    kill -0 "$dbus_pid" 2>/dev/null || return 1
    for p in "$(current_pid pipewire)" "$(current_pid wireplumber)"; do
      [[ -n "$p" ]] && kill -0 "$p" 2>/dev/null || return 1
    done
  }
  default_metadata() { pw-metadata -n default 0 2>/dev/null || true; }
  native_sinks_seen() {
    local nodes
    nodes=$(pw-cli ls Node 2>/dev/null || true)
    grep -q 'node.name = "src"' <<<"$nodes" && grep -q 'node.name = "dst"' <<<"$nodes"
  }
  ready=0
  for _ in $(seq 100); do   # up to 10 s on a loaded machine
    native_alive || break
    if grep -q '^Found "default" metadata' <<<"$(default_metadata)" && native_sinks_seen; then ready=1; break; fi
    sleep 0.1
  done
  [[ $ready -eq 1 ]] || fail "the private PipeWire server did not start (or the null sinks src, dst did not appear)"
  pw-metadata -n default 0 default.configured.audio.sink '{ "name": "dst" }' Spa:String:JSON >/dev/null 2>>"$log" ||
    fail "could not make dst the default sink"
  pw-metadata -n default 0 default.configured.audio.source '{ "name": "src" }' Spa:String:JSON >/dev/null 2>>"$log" ||
    fail "could not make src the default source"
  ready=0
  for _ in $(seq 50); do
    meta=$(default_metadata)
    if grep -q "key:'default.audio.sink' value:'{\"name\":\"dst\"}'" <<<"$meta" &&
      grep -q "key:'default.audio.source' value:'{\"name\":\"src\"}'" <<<"$meta"; then
      ready=1
      break
    fi
    sleep 0.1
  done
  [[ $ready -eq 1 ]] || fail "the defaults did not take (dst, src)"
fi

if [[ $with_pulse -eq 1 ]]; then
  export TONVELL_TEST_PULSE=1
  export TONVELL_TEST_PULSE_PID="$pp_pid"
  export TONVELL_TEST_PIPEWIRE=1
  export TONVELL_TEST_PIPEWIRE_PID="$pw_pid"
  export TONVELL_TEST_PIPEWIRE_PULSE_PID="$pp_pid"
  export TONVELL_TEST_WIREPLUMBER_PID="$wp_pid"
  export TONVELL_TEST_SERVER_PIDS="$pw_pid,$pp_pid,$wp_pid"
else
  export TONVELL_TEST_PIPEWIRE=1
  export TONVELL_TEST_PIPEWIRE_PULSE=0
  export TONVELL_TEST_PIPEWIRE_PID="$(current_pid pipewire)"
  export TONVELL_TEST_WIREPLUMBER_PID="$(current_pid wireplumber)"
  export TONVELL_TEST_PIPEWIRE_PID_FILE="$dir/pipewire.pid"
  export TONVELL_TEST_WIREPLUMBER_PID_FILE="$dir/wireplumber.pid"
  export TONVELL_TEST_SERVER_PIDS="$TONVELL_TEST_PIPEWIRE_PID,$TONVELL_TEST_WIREPLUMBER_PID"
  unset TONVELL_TEST_PULSE TONVELL_TEST_PULSE_PID TONVELL_TEST_PIPEWIRE_PULSE_PID || true
fi

status=0
"$@" || status=$?
exit "$status"
