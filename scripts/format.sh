#!/usr/bin/env bash
# Formats the C++ sources in place with the repository's .clang-format:
# scripts/format.sh [--check]. With --check it changes nothing and fails when
# a file is not formatted.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

mode=(-i)
case "${1:-}" in
  "") ;;
  --check) mode=(--dry-run --Werror) ;;
  *) echo "usage: scripts/format.sh [--check]" >&2; exit 2 ;;
esac

if ! command -v clang-format >/dev/null; then
  echo "clang-format is missing: run scripts/setup.sh" >&2
  exit 1
fi

git ls-files -z -- lib src tests bench fuzz | grep -z -E '\.(cpp|hpp|h|cc)$' |
  xargs -0 --no-run-if-empty clang-format --style=file "${mode[@]}"
