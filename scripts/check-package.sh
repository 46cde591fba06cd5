#!/usr/bin/env bash
# scripts/check-package.sh [DEB] - installs the package made by scripts/package.sh on this machine
# with apt (which brings what it needs), runs both programs from the installed files, and purges it
# again: the programs' --version, a short tonvell-loop pass-through and a start and SIGTERM of the
# tray program (Qt's offscreen platform), both on a private sound server. It fails when anything
# the install brought stays behind: a file of the package, a package apt pulled in, the user unit's
# state. Needs root (or sudo). DEB defaults to build-package/tonvell_*.deb.
set -euo pipefail
cd "$(dirname "$0")/.."
deb=${1:-$(ls build-package/tonvell_*.deb)}
sudo=""
[[ $(id -u) -ne 0 ]] && sudo="sudo"
version=$(dpkg-deb -f "$deb" Version)
upstream=${version%-*}
if dpkg-query -W -f='${Status}' tonvell 2>/dev/null | grep -q "ok installed"; then
  echo "check-package: tonvell is installed already; remove it first" >&2
  exit 1
fi

# apt reads the file as its own unprivileged user: a copy in a folder that user may read.
stage=$(mktemp -d "${TMPDIR:-/tmp}/tonvell-deb.XXXXXX")
chmod 755 "$stage"
cp "$deb" "$stage/"
state=$stage/state
mkdir "$state"
# Every installed package with its version, and the systemd user unit state deb-systemd-helper keeps.
snapshot() {
  dpkg-query -W -f='${binary:Package} ${Version} ${db:Status-Abbrev}\n' | sort >"$state/$1.packages"
  find /var/lib/systemd/deb-systemd-user-helper-enabled /etc/systemd/user -name 'tonvell*' 2>/dev/null |
    sort >"$state/$1.units" || true
}
installed=0
: >"$state/brought"
purge() {
  [[ $installed -eq 1 ]] || return 0
  installed=0
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq tonvell >/dev/null
  # What apt brought for it goes too (the recommended native Wayland plugin, say): as listed right
  # after the install, so that a package someone else installs meanwhile stays.
  local brought
  brought=$(grep -v '^tonvell$' "$state/brought" || true)
  if [[ -n "$brought" ]]; then
    # shellcheck disable=SC2086
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq $brought >/dev/null
  fi
}
trap 'purge; rm -rf "$stage"' EXIT

snapshot before
echo "== apt-get install $(basename "$deb")"
installed=1
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$stage/$(basename "$deb")" >/dev/null
comm -13 <(cut -d' ' -f1 "$state/before.packages") <(dpkg-query -W -f='${binary:Package}\n' | sort) >"$state/brought"
sed 's/^/installed: /' "$state/brought"
dpkg-query -L tonvell | sort >"$state/files"

expect_line() {  # expect_line WHAT EXPECTED ACTUAL
  if [[ "$3" != "$2" ]]; then
    echo "check-package: $1 printed '$3', expected '$2'" >&2
    exit 1
  fi
  echo "$1: $3"
}
unit=/usr/lib/systemd/user/tonvell-loop.service
expect_line "$unit" "ExecStart=/usr/bin/tonvell-loop --quiet" "$(grep '^ExecStart=' "$unit")"
expect_line "tonvell --version" "tonvell $upstream" "$(/usr/bin/tonvell --version)"
expect_line "tonvell-loop --version" "tonvell-loop $upstream" "$(/usr/bin/tonvell-loop --version)"

echo "== the installed programs on a private sound server"
# tonvell-loop: two seconds of pass-through, then its summary; the tray program: started on the
# offscreen platform with its own settings and runtime folders, ended by SIGTERM, status 0.
scripts/with-test-pulse.sh bash -c '
  set -euo pipefail
  summary=$(/usr/bin/tonvell-loop --time=2 --quiet)
  echo "$summary"
  [[ "$summary" =~ passed\ (0\.[1-9]|[1-9]) ]] || { echo "check-package: tonvell-loop passed no sound" >&2; exit 1; }
  home=$(mktemp -d)
  trap "rm -rf \"$home\"" EXIT
  mkdir -m 700 "$home/runtime"
  QT_QPA_PLATFORM=offscreen WAYLAND_DISPLAY=check-package XDG_RUNTIME_DIR="$home/runtime" \
    XDG_CONFIG_HOME="$home/config" /usr/bin/tonvell 2>"$home/stderr" &
  pid=$!
  for _ in $(seq 100); do [[ -S "$home/runtime/tonvell-check-package.socket" ]] && break; sleep 0.1; done
  if ! [[ -S "$home/runtime/tonvell-check-package.socket" ]]; then
    echo "check-package: tonvell did not come up in 10 s" >&2; cat "$home/stderr" >&2; kill "$pid"; exit 1
  fi
  kill -TERM "$pid"
  status=0
  wait "$pid" || status=$?
  cat "$home/stderr"
  [[ $status -eq 0 ]] || { echo "check-package: tonvell ended with $status on SIGTERM" >&2; exit 1; }
  echo "tonvell: started on the private server, ended on SIGTERM with status 0"
'

echo "== apt-get purge tonvell"
purge
snapshot after
left=$(while read -r f; do if [[ -f "$f" || -L "$f" ]]; then echo "$f"; fi; done <"$state/files")
if [[ -n "$left" ]]; then
  echo "check-package: files of the package left after the purge:" >&2
  echo "$left" >&2
  exit 1
fi
if ! diff "$state/before.packages" "$state/after.packages" >&2 || ! diff "$state/before.units" "$state/after.units" >&2; then
  echo "check-package: the machine is not as it was before the install" >&2
  exit 1
fi
echo "purged: no file of the package, no package it brought and no unit state left"
