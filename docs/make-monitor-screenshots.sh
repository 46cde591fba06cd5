#!/usr/bin/env bash
# Remakes the screenshots of the monitor features in docs/:
#   tray-level.png                   the tray icon with its level bar and the tooltip's level, while a
#                                    tone plays into the input (real tray, Xvfb + trayer)
#   tray-menu-volume.png             the menu with the monitor volume slider and the mute item
#   dialog-settings-default-card.png the settings page with no card chosen (the placeholder)
#   dialog-settings-named-card.png   the settings page with a card chosen by its stored name
#   tray-menu-english.png            the menu as every locale but Chinese shows it
#   dialog-settings-english.png      the settings page in English
#   status-window.png, status-window-english.png  the status window without a tray, both languages
#   volume-popup.png, volume-popup-english.png    the volume popup of the trays that show texts only
# All but the first two are drawn off screen over a simulated card list (tonvell_screenshot_pages).
# Needs: xvfb trayer xdotool imagemagick sox pulseaudio-utils fonts-wqy-microhei, and a built
# build-release (BUILD names another build folder). Runs itself under the private test sound server.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build-release}
if [[ -z "${TONVELL_TEST_PULSE:-}" ]]; then exec scripts/with-test-pulse.sh "$0" "$@"; fi
out=docs
display=:${SCREENSHOT_DISPLAY:-78}
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$build/tests/shell/tonvell_screenshot_pages" "$out"

Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 & pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X${display#:} ]] && break; sleep 0.1; done
trayer --edge bottom --align right --widthtype request --height 28 --SetDockType true \
  --transparent false --tint 0xe0e0e0 >/dev/null 2>&1 & pids+=($!)
sleep 1

# A tone into the input for the level bar: the test server's src sink is the default source's sink.
sox -n -r 22050 -c 2 -b 16 -e signed -t raw - synth 120 sine 440 vol 0.3 2>/dev/null |
  pacat -p -d src --format=s16le --rate=22050 --channels=2 --raw & pids+=($!)

mkdir -p "$work/config/Tonvell"
printf '[Common]\nMonitorVolume=80\n' >"$work/config/Tonvell/Tonvellset.ini"
LANGUAGE= LC_ALL=zh_CN.UTF-8 XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=xcb "$build/shell/tonvell" \
  >"$work/tonvell.log" 2>&1 & tonvell=$!
pids+=($tonvell)
sleep 12  # the start balloon times out

panel=$(for w in $(xdotool search --class trayer); do
  eval "$(xdotool getwindowgeometry --shell "$w")"; [[ $WIDTH -gt 10 ]] && echo "$w"; done | head -1)
eval "$(xdotool getwindowgeometry --shell "$panel")"
iconx=$((X + WIDTH / 2)); icony=$((Y + HEIGHT / 2))
xdotool mousemove "$iconx" "$icony"
sleep 3  # the tooltip
import -window root "$work/level.png"
# The lower right corner with the icon and its tooltip, then the icon itself four times as large.
convert "$work/level.png" -crop 424x120+600+648 +repage "$work/corner.png"
convert "$work/level.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage -filter point -resize 400% "$work/icon.png"
convert "$work/corner.png" "$work/icon.png" -background white -gravity west -append "$out/tray-level.png"

xdotool mousemove "$iconx" "$icony" click 3
sleep 1
import -window root "$work/menu.png"
convert "$work/menu.png" -crop 424x300+600+468 +repage "$out/tray-menu-volume.png"
xdotool key Escape
sleep 0.5

kill -TERM "$tonvell"
status=0
wait "$tonvell" || status=$?
echo "tonvell exited with $status"
