#!/usr/bin/env bash
# Remakes the screenshots of Tonvell in StatusNotifierItem trays, each panel started 3 s after the
# program (as an autostart entry run before the panel meets it):
#   tray-late-before.png      the status window while there is no tray yet (X11, Xvfb)
#   tray-late-xfce.png        XFCE's panel come late, with the icon in its tray; the status window gone
#   tray-xfce-menu.png        the menu as XFCE's panel shows it (texts only: "监听音量" is an item)
#   tray-xfce-volume-popup.png  that item clicked: the volume popup with its slider and mute
#   tray-waybar-late.png      waybar come late under sway (headless), with the icon in its tray
# Needs: xvfb xfce4-panel xdotool imagemagick sway waybar grim qt6-wayland fonts-wqy-microhei
# dbus-daemon, and a built build-release/shell/tonvell (TONVELL_BIN names another build). Sound goes
# to ALSA's null device. sway refuses to run as root: run as root, the waybar part runs as nobody.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=$(realpath "${TONVELL_BIN:-build-release/shell/tonvell}")
out=$(realpath docs)
work=$(mktemp -d)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
printf 'pcm.!default { type null }\n' >"$work/null.conf"

# ---- XFCE's panel on X11 ----
cat >"$work/xfce.sh" <<SCRIPT
#!/bin/bash
set -u
export DISPLAY=:${SCREENSHOT_DISPLAY:-79} XDG_RUNTIME_DIR=$work/rt-x XDG_CONFIG_HOME=$work/config-x
mkdir -p \$XDG_RUNTIME_DIR \$XDG_CONFIG_HOME; chmod 700 \$XDG_RUNTIME_DIR
Xvfb \$DISPLAY -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 & x=\$!
sleep 1
ALSA_CONFIG_PATH=/usr/share/alsa/alsa.conf:$work/null.conf PULSE_SERVER=unix:$work/no-server LANGUAGE= \
  LC_ALL=zh_CN.UTF-8 QT_QPA_PLATFORM=xcb "$bin" >$work/tonvell-x.log 2>&1 & t=\$!
sleep 3
import -window root $work/before.png
xfce4-panel >$work/panel.log 2>&1 & p=\$!
sleep 8
import -window root $work/late.png
# The default panel of XFCE: the tray at the top right, left of the clock.
xdotool mousemove 897 12; sleep 0.5; xdotool mousedown 3; sleep 0.2; xdotool mouseup 3
sleep 2
import -window root $work/menu.png
xdotool mousemove 940 118; sleep 0.4; xdotool click 1  # "监听音量"
sleep 1.5
import -window root $work/popup.png
kill \$t; sleep 1; kill \$p \$x
SCRIPT
chmod +x "$work/xfce.sh"
dbus-run-session "$work/xfce.sh" >/dev/null 2>&1
convert "$work/before.png" -crop 400x200+0+0 +repage "$out/tray-late-before.png"
convert "$work/late.png" -crop 424x160+600+0 +repage "$out/tray-late-xfce.png"
convert "$work/menu.png" -crop 324x280+700+0 +repage "$out/tray-xfce-menu.png"
convert "$work/popup.png" -crop 424x160+600+0 +repage "$out/tray-xfce-volume-popup.png"

# ---- waybar under sway, on Wayland ----
mkdir -p "$work/way" && chmod 777 "$work/way"
printf 'output HEADLESS-1 resolution 1024x600 bg #305070 solid_color\ndefault_border none\n' >"$work/way/sway.cfg"
cat >"$work/way/waybar.json" <<'JSON'
{ "layer": "top", "position": "bottom", "height": 30, "modules-center": ["clock"], "modules-right": ["tray"],
  "tray": { "icon-size": 22, "spacing": 8 }, "clock": { "format": "{:%H:%M}" } }
JSON
printf '* { font-family: "WenQuanYi Micro Hei", sans-serif; font-size: 14px; }\nwindow#waybar { background: #202020; color: #fff; }\n#tray { padding: 0 10px; }\n' >"$work/way/waybar.css"
cat >"$work/way/run.sh" <<SCRIPT
#!/bin/bash
set -u
export XDG_RUNTIME_DIR=$work/way/rt HOME=$work/way; mkdir -p \$XDG_RUNTIME_DIR; chmod 700 \$XDG_RUNTIME_DIR
WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 sway -c $work/way/sway.cfg >$work/way/sway.log 2>&1 & s=\$!
sleep 2
export WAYLAND_DISPLAY=\$(ls \$XDG_RUNTIME_DIR | grep -m1 '^wayland-[0-9]*\$')
ALSA_CONFIG_PATH=/usr/share/alsa/alsa.conf:$work/null.conf PULSE_SERVER=unix:$work/no-server LANGUAGE= \
  LC_ALL=zh_CN.UTF-8 QT_QPA_PLATFORM=wayland "$bin" >$work/way/tonvell.log 2>&1 & t=\$!
sleep 3
waybar -c $work/way/waybar.json -s $work/way/waybar.css >$work/way/waybar.log 2>&1 & w=\$!
sleep 4
grim $work/way/late.png
kill \$t; sleep 1; kill \$w \$s
SCRIPT
chmod +x "$work/way/run.sh"
# No capabilities left, so that sway sees a plain user.
setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all --bounding-set=-all \
  dbus-run-session "$work/way/run.sh" >/dev/null 2>&1
convert "$work/way/late.png" -crop 524x120+500+480 +repage "$out/tray-waybar-late.png"
echo "screenshots written to $out"
