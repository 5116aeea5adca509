#!/usr/bin/env bash
# Configures and builds one build tree: scripts/build.sh [release|sanitize|program]
# "program" builds only the program and what it links, in the release tree:
# a tree configured here first has no tests, benchmarks or fuzz targets; one
# that already has them keeps them (only the program is built).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
kind="${1:-release}"
targets=()
case "$kind" in
  release) dir="$root/build/release"; flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_BUILD_TESTS=ON -DORVANE_BUILD_BENCH=ON) ;;
  sanitize) dir="$root/build/sanitize"; flags=(-DCMAKE_BUILD_TYPE=Debug -DORVANE_SANITIZE=ON -DORVANE_BUILD_BENCH=OFF) ;;
  program)
    dir="$root/build/release"
    flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
    if [ ! -f "$dir/CMakeCache.txt" ]; then flags+=(-DORVANE_BUILD_TESTS=OFF -DORVANE_BUILD_BENCH=OFF); fi
    targets=(--target orvane)
    ;;
  *) echo "usage: scripts/build.sh [release|sanitize|program]" >&2; exit 2 ;;
esac
cmake -S "$root" -B "$dir" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$dir" --parallel "$(nproc)" "${targets[@]}"
