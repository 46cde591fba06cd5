#!/usr/bin/env bash
# Installs the Debian/Ubuntu packages Tonvell needs to build, test and run.
# Idempotent and quiet when everything is present.
set -euo pipefail

packages=(
  # build
  g++ cmake ninja-build pkg-config clang-format
  # libraries
  qt6-base-dev libasound2-dev libpulse-dev libpipewire-0.3-dev libgtest-dev libgmock-dev libbenchmark-dev
  # sound: ALSA tools (arecord, aplay, alsaloop) and the pulse plugin, PulseAudio and its tools (pactl,
  # pacat, parec) for the private test server
  alsa-utils libasound2-plugins pulseaudio pulseaudio-utils
  # the private PipeWire test server (scripts/with-test-pipewire.sh); never pipewire-alsa, which
  # would take the ALSA default device over
  pipewire pipewire-bin pipewire-pulse wireplumber dbus dbus-daemon
  # the pass-through benchmark's CPU load (bench/wave/run-pass-through-bench.sh)
  stress-ng
  # desktop tests and screenshots
  xvfb
  # Qt's linguist tools: the English translation of the tray program (lupdate, lrelease)
  qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
  # the Debian package (scripts/package.sh) and its checks
  build-essential dpkg-dev debhelper lintian appstream desktop-file-utils
)
# scripts may append packages here, one per line (kept in its own file so helpers do not collide)
if [[ -f "$(dirname "$0")/extra-packages.txt" ]]; then
  while read -r p; do [[ -n "$p" && "$p" != \#* ]] && packages+=("$p"); done < "$(dirname "$0")/extra-packages.txt"
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=""
[[ $(id -u) -ne 0 ]] && sudo="sudo"
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
