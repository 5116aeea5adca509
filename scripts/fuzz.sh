#!/usr/bin/env bash
# Builds every libFuzzer target (fuzz/*_fuzz.cpp) in build/fuzz and runs each
# for a while, several at once: scripts/fuzz.sh [seconds-per-target [target...]]
# Each run starts from the target's seed corpus (fuzz/corpus/<name>, which
# also holds the inputs of past findings) plus what earlier runs found
# (build/fuzz/corpus/<name>). A crash leaves its input under
# build/fuzz/artifacts/<name>/ and makes the script fail.
# Environment: FUZZ_CXX / FUZZ_CC pick the compiler, FUZZ_JOBS how many
# targets run at once (default: the number of cores).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-20}"
shift || true
dir="$root/build/fuzz"
cxx="${FUZZ_CXX:-clang++-19}"
cc="${FUZZ_CC:-clang-19}"
jobs="${FUZZ_JOBS:-$(nproc)}"
# Readable stack traces in the logs of failed runs.
symbolizer="$(command -v llvm-symbolizer-19 || command -v llvm-symbolizer || true)"
[ -n "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH="$symbolizer"

if ! command -v "$cxx" >/dev/null; then
  echo "fuzz: $cxx not found; scripts/setup.sh installs it" >&2
  exit 1
fi

# -O1 without NDEBUG: fast enough to fuzz, with every assertion kept.
cmake -S "$root" -B "$dir" -G Ninja \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_BUILD_TYPE=Fuzz -DCMAKE_CXX_FLAGS_FUZZ="-O1 -g" -DCMAKE_C_FLAGS_FUZZ="-O1 -g" \
  -DORVANE_FUZZ=ON -DORVANE_BUILD_TESTS=OFF -DORVANE_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" --target orvane_fuzz --parallel "$(nproc)"

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for source in "$root"/fuzz/*_fuzz.cpp; do
    name="$(basename "$source" _fuzz.cpp)"
    targets+=("$name")
  done
fi

mkdir -p "$dir/logs"
run_target() {
  local name="$1" binary="$dir/fuzz/fuzz_$1"
  local seeds="$root/fuzz/corpus/$1" corpus="$dir/corpus/$1" artifacts="$dir/artifacts/$1/"
  mkdir -p "$corpus" "$artifacts"
  local options=()
  [ -f "$root/fuzz/$name.dict" ] && options+=("-dict=$root/fuzz/$name.dict")
  # New inputs go to the first corpus folder only, so the seeds stay as they are.
  # No input of a few KiB has a reason to ask for 64 MiB at once: such a request
  # is an allocation sized by an untrusted length, and counts as a crash.
  "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=64 \
    -print_final_stats=1 -artifact_prefix="$artifacts" "${options[@]}" "$corpus" "$seeds" \
    >"$dir/logs/$name.log" 2>&1 && echo 0 >"$dir/logs/$name.rc" || echo 1 >"$dir/logs/$name.rc"
}

for name in "${targets[@]}"; do
  if [ ! -x "$dir/fuzz/fuzz_$name" ]; then
    echo "fuzz: no target fuzz_$name (add it to fuzz/CMakeLists.txt)" >&2
    exit 1
  fi
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  rm -f "$dir/logs/$name.rc"
  run_target "$name" &
done
wait

passed=0
failed=0
for name in "${targets[@]}"; do
  log="$dir/logs/$name.log"
  if [ "$(cat "$dir/logs/$name.rc" 2>/dev/null)" = 0 ]; then
    status=ok
    passed=$((passed + 1))
  else
    status=FAILED
    failed=$((failed + 1))
  fi
  execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)"
  coverage="$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -n1)"
  printf 'fuzz %-16s %-6s execs: %-10s %s\n' "$name" "$status" "${execs:-?}" "${coverage:-}"
  if [ "$status" = FAILED ]; then
    grep -v '^#' "$log" | tail -n 60 >&2
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
