#!/usr/bin/env bash
# check-wakes.sh quiet|shared OUTPUT [PAGE] - holds the wakes per second that a steady run of
# passThroughHarness printed (OUTPUT: its output) to the figures of the wakes table in PAGE (default
# docs/audio-path.md): each thread of each engine contender may wake at most 1.5 times the page's
# figure for its backend, chunk and conditions (quiet: the steady mode; shared: --shared-desktop).
# The native PipeWire backend's lowest mode works in chunks of the graph's quantum: its rows are
# "quantum N", judged when the run forced that quantum (the harness's "graph:" line says so).
# Only the number of waits that ended counts (voluntary context switches), not the time they took,
# so a busy machine does not fail it; fewer wakes than the page says always pass.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
condition=${1:?quiet|shared}
output=${2:?harness output}
page=${3:-$here/../../docs/audio-path.md}
case "$condition" in
  quiet | shared) ;;
  *) echo "check-wakes: quiet|shared" >&2; exit 2 ;;
esac
[[ -r "$page" ]] || { echo "check-wakes: $page missing" >&2; exit 2; }

awk -v condition="$condition" -v limit=1.5 '
  function trim(s) { gsub(/^[ \t`]+|[ \t`]+$/, "", s); return s }
  # Linux keeps 15 characters of a thread name.
  function key(backend, chunk, thread) { return backend "/" chunk "/" substr(thread, 1, 15) }
  FNR == 1 { file++ }
  # The page: the table after the line <!-- wakes -->, up to the first line that is no table row.
  file == 1 && /^<!-- wakes -->/ { inTable = 1; next }
  file == 1 && inTable && !/^\|/ { inTable = 0 }
  file == 1 && inTable {
    n = split($0, cell, "|")
    backend = trim(cell[2]); chunk = trim(cell[3]); split(trim(cell[4]), name, " ")
    column = condition == "quiet" ? 6 : 8
    figure = trim(cell[column])
    if (figure ~ /^[0-9.]+$/) { page[key(backend, chunk, name[1])] = figure; rows++ }
    next
  }
  # The harness: "graph: rate R, quantum N forced" on PipeWire; in the lowest mode the chunk is the quantum.
  file == 2 && /^graph: rate / { if ($NF == "forced") quantum = $(NF - 1); next }
  # Then "wakes per second by thread (voluntary ...):" and one line per contender.
  file == 2 && /^wakes per second by thread/ { inWakes = 1; next }
  file == 2 && inWakes && !/^  / { inWakes = 0 }
  file == 2 && inWakes {
    contender = $1
    if (contender !~ /^engine/) next
    backend = contender ~ /^engine-(pulse|loop)/ ? "sound server" : "ALSA"
    # The native PipeWire backend: by name, or tonvell-loop whose automatic choice was PipeWire (its
    # connection thread is there, libpulse'"'"'s is not).
    if (contender ~ /-pw(-|$)/ || (contender ~ /^engine-loop/ && $0 ~ /:tonvell-pw/ && $0 !~ /:tonvell-pulse/))
      backend = "PipeWire"
    # The lowest mode: on PipeWire its chunk is the quantum the bench forced; elsewhere 5 ms, which has
    # no rows on the page yet (its threads are not judged).
    # (-own, at the device rate, has the chunks of the mode it follows.)
    mode = contender
    sub(/-own$/, "", mode)
    chunk = mode ~ /-low$/ ? "10 ms" : mode ~ /-lowest$/ ? "5 ms" : "40 ms"
    if (backend == "PipeWire" && chunk == "5 ms") chunk = quantum ? "quantum " quantum : "quantum"
    line = $0
    sub(/^  *[^ ]+ +/, "", line)
    n = split(line, part, ";")
    for (i = 1; i <= n; i++) {
      entry = trim(part[i])
      if (entry == "") continue
      m = split(entry, word, " ")
      measured = word[m]
      thread = word[1]
      sub(/^[^:]*:/, "", thread)
      k = key(backend, chunk, thread)
      # libpipewire'"'"'s data thread follows the graph'"'"'s quantum: the 40 and 10 ms rows are at the
      # graph'"'"'s own, so under a forced one it is judged in the lowest mode alone.
      if (backend == "PipeWire" && quantum && chunk !~ /^quantum/ && thread == "tonvell-pw-data") continue
      if (!(k in page)) continue  # not on the live path (the program'"'"'s main thread)
      checked++
      if (measured > limit * page[k]) {
        printf "wakes: FAILED %s %s: %.0f a second, the page says %s (at most %.0f)\n", contender, thread, measured, page[k], limit * page[k]
        failed++
      } else {
        printf "wakes: %s %s: %.0f a second, the page says %s\n", contender, thread, measured, page[k]
      }
    }
  }
  END {
    if (rows == 0) { print "wakes: no table found in the page"; exit 2 }
    if (failed) exit 1
    printf "wakes: %d threads within %.1f times the page (%s)\n", checked, limit, condition
  }
' "$page" "$output"
