#!/usr/bin/env bash
# with-own-test-pulse.sh PROGRAM ARGS... - runs a test program whose tests stop or kill their sound
# server against a private server of its own (scripts/with-test-pulse.sh), never the one the other
# tests share. Listing the program's tests needs no server; without any server at all
# (TONVELL_TEST_PULSE unset outside CI) the program runs bare and its tests skip.
set -euo pipefail
for arg in "$@"; do
  [[ "$arg" == --gtest_list_tests ]] && exec "$@"
done
if [[ -z "${TONVELL_TEST_PULSE:-}" && "${CI:-}" != true ]]; then
  exec "$@"
fi
exec "$(dirname "$0")/with-test-pulse.sh" "$@"
