#!/usr/bin/env bash
# Remakes the screenshots in docs/: the start balloon, the tray menu, both dialog pages and the tray's
# three looks with their tooltips (sound passing, closed from the menu, failing with the reason),
# taken under Xvfb with the small trayer panel as the notification area. Sound goes to ALSA's null
# device; for the failing look the device is a sound server that does not run. Needs: xvfb trayer
# xdotool imagemagick fonts-wqy-microhei (for the Chinese captions), and a built
# build-release/shell/tonvell (TONVELL_BIN names another build).
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${TONVELL_BIN:-build-release/shell/tonvell}
out=docs
display=:${SCREENSHOT_DISPLAY:-77}
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 & pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X${display#:} ]] && break; sleep 0.1; done
trayer --edge bottom --align right --widthtype request --height 28 --SetDockType true \
  --transparent false --tint 0xe0e0e0 >/dev/null 2>&1 & pids+=($!)
sleep 1

mkdir -p "$work/runtime" && chmod 700 "$work/runtime"
printf 'pcm.!default { type null }\n' >"$work/null.conf"
printf 'pcm.!default { type pulse }\n' >"$work/gone.conf"
start_tonvell() {  # $1: the ALSA configuration of its default device
  # The Chinese texts: every other locale shows the English translation.
  ALSA_CONFIG_PATH=/usr/share/alsa/alsa.conf:$1 PULSE_SERVER=unix:$work/no-server XDG_RUNTIME_DIR=$work/runtime \
    LANGUAGE= LC_ALL=zh_CN.UTF-8 XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=xcb "$bin" >>"$work/tonvell.log" 2>&1 &
  tonvell=$!
}
start_tonvell "$work/null.conf"
pids+=($tonvell)
sleep 2
import -window root "$out/tray-balloon.png"

# The tray icon sits inside trayer's window; a right click there opens the menu.
panel=$(for w in $(xdotool search --class trayer); do
  eval "$(xdotool getwindowgeometry --shell "$w")"; [[ $WIDTH -gt 10 ]] && echo "$w"; done | head -1)
eval "$(xdotool getwindowgeometry --shell "$panel")"
iconx=$((X + WIDTH / 2)); icony=$((Y + HEIGHT / 2))
sleep 9  # let the start balloon time out
xdotool mousemove "$iconx" "$icony" click 3
sleep 1
# Open the line selection submenu to show its check marks as well (Open, Close, Volume, the monitor
# volume slider, Mute, Line selection).
xdotool key Down Down Down Down Down Down Right
sleep 1
import -window root "$work/menu.png"
convert "$work/menu.png" -crop 424x310+600+458 +repage "$out/tray-menu.png"
xdotool key Escape; sleep 0.3; xdotool key Escape; sleep 0.5

page() {  # $1: number of Down presses to reach the item, $2: output file
  xdotool mousemove "$iconx" "$icony" click 3
  sleep 0.7
  for _ in $(seq "$1"); do xdotool key Down; sleep 0.15; done
  xdotool key Return
  sleep 1.5
  local win
  win=$(xdotool search --onlyvisible --name '^Tonvell$' | tail -1)
  import -window "$win" "$2"
  eval "$(xdotool getwindowgeometry --shell "$win")"
  xdotool mousemove $((X + 357)) $((Y + 269)) click 1  # Cancel
  sleep 0.7
}
page 7 "$out/dialog-settings.png"   # Open, Close, Volume, slider, Mute, Line selection, Settings...
page 8 "$out/dialog-about.png"      # ... About...

look() {  # $1: output file: the corner of the screen with the icon and its tooltip
  xdotool mousemove $((iconx - 200)) $((icony - 200))
  sleep 1
  xdotool mousemove $((iconx - 1)) "$icony"
  sleep 0.3
  xdotool mousemove "$iconx" "$icony"
  sleep 3
  import -window root "$work/look.png"
  convert "$work/look.png" -crop 524x150+500+618 +repage "$1"
}
look "$out/tray-passing.png"
xdotool mousemove "$iconx" "$icony" click 3  # the menu's "关闭设备"
sleep 0.7
xdotool key Down Down Return
sleep 1
look "$out/tray-closed.png"

stop_tonvell() {
  kill -TERM "$tonvell"
  status=0
  wait "$tonvell" || status=$?
  echo "tonvell exited with $status"
}
stop_tonvell
# The settings say "closed" now only if saved; they were not: the next start opens the device again,
# and this time there is no sound server behind it.
start_tonvell "$work/gone.conf"
sleep 2.5
import -window root "$work/balloon.png"
convert "$work/balloon.png" -crop 524x150+500+618 +repage "$out/tray-failing-balloon.png"
sleep 12  # let the balloon time out
look "$out/tray-failing.png"
stop_tonvell
