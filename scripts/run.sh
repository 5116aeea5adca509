#!/usr/bin/env bash
# Sets up, builds and starts Orvane: opens its window. Only the program is
# built, and only what it needs is installed; scripts/test.sh adds the rest.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh" program
"$root/scripts/build.sh" program
exec "$root/build/release/src/orvane"
