#!/usr/bin/env bash
# Runs one libFuzzer target for a number of seconds:
#   scripts/fuzz.sh TARGET SECONDS [LIBFUZZER-OPTION...]
# TARGET names a file fuzz/targets/TARGET.cpp. The targets are built with
# clang 19 under ASan and UBSan in build-fuzz (FUZZ_BUILD overrides), seeded by
# the project's own writers, and grow their corpus in build-fuzz/corpus/TARGET.
# An input that crashes, leaks or hangs is kept as build-fuzz/findings/TARGET-*
# and fails the run; rerun it with: build-fuzz/fuzz/fuzz_TARGET FILE.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
targets=$(cd "$root/fuzz/targets" && ls *.cpp | sed 's/\.cpp$//' | tr '\n' ' ')
if [ $# -lt 2 ] || [ ! -f "$root/fuzz/targets/$1.cpp" ]; then
  echo "usage: scripts/fuzz.sh TARGET SECONDS [LIBFUZZER-OPTION...]; targets: $targets" >&2
  exit 2
fi
target=$1 seconds=$2
shift 2
dir=${FUZZ_BUILD:-"$root/build-fuzz"}

"$root/scripts/install-deps.sh" fuzz
log=$(mktemp)
trap 'rm -f "$log"' EXIT
{
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIVANHOLT_FUZZ=ON \
    -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 &&
  cmake --build "$dir" --parallel "$(nproc)" --target "fuzz_$target" fuzz_seeds
} >"$log" 2>&1 || { cat "$log" >&2; exit 1; }

seeds="$dir/seeds/$target" corpus="$dir/corpus/$target" findings="$dir/findings"
rm -rf "$seeds"
mkdir -p "$corpus" "$findings"
"$dir/fuzz/fuzz_seeds" "$target" "$seeds"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  "$dir/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
  -artifact_prefix="$findings/$target-" "$@" "$corpus" "$seeds"
