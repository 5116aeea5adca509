#!/usr/bin/env bash
# Sets up, builds and starts Orvane: opens its window.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" release
exec "$root/build/release/src/orvane"
