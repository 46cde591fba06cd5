#!/usr/bin/env bash
# scripts/build.sh [release|asan|tsan] - configures and builds into build-<kind>/.
# The tsan kind builds only the test binaries of the tests labelled threads (target thread_tests):
# the only ones that run under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-release}
targets=()
case "$kind" in
  release) args=(-DCMAKE_BUILD_TYPE=Release) ;;
  asan)    args=(-DCMAKE_BUILD_TYPE=Debug -DTONVELL_SANITIZE=address,undefined) ;;
  tsan)    args=(-DCMAKE_BUILD_TYPE=Debug -DTONVELL_SANITIZE=thread -DTONVELL_BUILD_BENCH=OFF)
           targets=(--target thread_tests) ;;
  *) echo "usage: $0 [release|asan|tsan]" >&2; exit 2 ;;
esac
cmake -S . -B "build-$kind" -G Ninja "${args[@]}" >/dev/null
cmake --build "build-$kind" -j "$(nproc)" "${targets[@]}"
