# Sourced by the bench scripts: what a run leaves on the way (the harness's stats files, tonvell-loop's
# summaries and status lines, the smoke's outputs, the private servers' folders) goes into one folder
# of this run ($TMPDIR for everything started from here), removed however the run ends.
work=$(mktemp -d "${TMPDIR:-/tmp}/tonvell-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
export TMPDIR=$work
