#!/usr/bin/env bash
# Peak memory and time of one sync against each hostile mode of the test
# server, each server in a process of its own: bench/hostile_memory.sh [mode...]
# Needs the release build (scripts/build.sh release) and /usr/bin/time.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="$root/build/release/bench"
modes=("$@")
if [ ${#modes[@]} -eq 0 ]; then
  modes=(honest huge-history long-histories many-large-transactions large-transactions-within-budget
         huge-transactions large-payments-to-the-wallet noise-within-the-cap)
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Peak memory of the sync as /usr/bin/time reports it (the driver resets the
# kernel's record after creating the wallet, whose Argon2id run is shown apart).
printf '%-34s %9s %13s %7s  %s\n' mode "sync MB" "creation MB" "sync s" outcome
for mode in "${modes[@]}"; do
  rm -f "$work/ready"
  # The server serves until its standard input closes.
  coproc server { "$bin/hostile_server" "$mode" "$work/ready"; }
  for _ in $(seq 600); do [ -f "$work/ready" ] && break; sleep 0.1; done
  /usr/bin/time -v "$bin/hostile_sync" "$work/ready" >"$work/out" 2>"$work/time" || true
  exec {server[1]}>&-
  wait "$server_PID" || true
  sync_kb="$(sed -n 's/^\s*Maximum resident set size (kbytes): //p' "$work/time")"
  creation_kb="$(sed -n 's/^creation peak resident memory:[[:space:]]*\([0-9]*\) kB/\1/p' "$work/out")"
  sync_ms="$(sed -n 's/^sync wall time: \([0-9]*\) ms/\1/p' "$work/out")"
  outcome="$(sed -n 's/^outcome: //p' "$work/out" | head -n1)"
  printf '%-34s %9s %13s %7s  %s\n' "$mode" "$((${sync_kb:-0} / 1024))" "$((${creation_kb:-0} / 1024))" \
    "$(awk "BEGIN { printf \"%.1f\", ${sync_ms:-0} / 1000 }")" "$outcome"
done
