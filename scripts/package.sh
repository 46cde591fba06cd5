#!/usr/bin/env bash
# scripts/package.sh [OUTDIR] - builds the Debian package tonvell_<version>_<arch>.deb from this tree
# and checks it: lintian (fails on an error, shows warnings and notes), appstreamcli on the metainfo
# and desktop-file-validate on the desktop entry, both as the package installs them.
#
# The package is made the Debian way, by dpkg-buildpackage with debian/ (debhelper's dh, CMake build
# system), in a copy of the tree under OUTDIR (default build-package/), so that nothing of the build
# lands in the tree or beside it. OUTDIR keeps the .deb, .buildinfo and .changes.
# Install it with:  sudo apt install ./build-package/tonvell_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build-package}")
src=$out/src
# OUTDIR is emptied first: never the tree itself or a folder above it.
if [[ "$PWD/" == "$out/"* ]]; then
  echo "package: $out holds the source tree; give a folder of its own" >&2
  exit 2
fi
rm -rf "$out"
mkdir -p "$src"

# The tree as it is now, committed or not, without build folders or what git ignores.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [[ -e "$f" ]] && printf '%s\0' "$f"; done |
    tar -c --null -T - | tar -x -C "$src"
else
  tar -c --exclude='./build-*' --exclude=./.git . | tar -x -C "$src"
fi

# The build's own log is long (every compiler call): kept in OUTDIR, shown when the build fails.
if ! (cd "$src" && dpkg-buildpackage -b -us -uc --jobs=auto) >"$out/build.log" 2>&1; then
  tail -n 80 "$out/build.log"
  echo "package: the build failed; its log is $out/build.log" >&2
  exit 1
fi
deb=$(ls "$out"/tonvell_*.deb)
echo "package: $deb"

echo "== lintian"
# lintian leaves its ELF caches (mldbm-elf-*) in $TMPDIR: it gets a folder in OUTDIR, removed after it.
mkdir -p "$out/lintian-tmp"
TMPDIR=$out/lintian-tmp lintian --fail-on error --info --display-level '>=pedantic' --tag-display-limit 0 \
  "$out"/tonvell_*.changes
rm -rf "$out/lintian-tmp"
echo "== appstreamcli validate (no network: the screenshots are on the project's web site)"
appstreamcli validate --no-net --explain "$src"/debian/tonvell/usr/share/metainfo/*.metainfo.xml
appstreamcli validate-tree --no-net "$src"/debian/tonvell
echo "== desktop-file-validate"
desktop-file-validate "$src"/debian/tonvell/usr/share/applications/tonvell.desktop && echo "tonvell.desktop: no complaint"
rm -rf "$src"
