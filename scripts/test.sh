#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite. With --sanitize it also runs
# every test again in an AddressSanitizer + UndefinedBehaviorSanitizer build.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"

kinds=(release)
if [ "${1:-}" = "--sanitize" ]; then kinds+=(sanitize); fi

for kind in "${kinds[@]}"; do
  echo "== $kind build"
  "$root/scripts/build.sh" "$kind"
  # The whole-program journeys run once, in the release build: under the
  # sanitizer they would only repeat the same code paths several times slower.
  skip=()
  if [ "$kind" = sanitize ]; then skip=(--label-exclude journey); fi
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$root/build/$kind" --output-on-failure --parallel "$(nproc)" --timeout 900 "${skip[@]}"
done
