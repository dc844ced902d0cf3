#!/usr/bin/env bash
# Builds everything and runs every test. Under CI=true the build treats warnings
# as errors, each fuzz target runs briefly, and the tests run a second time
# under AddressSanitizer and UBSan.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
if [ "${CI:-}" = true ]; then export WERROR=1; fi
"$root/scripts/build.sh" "$root/build"
ctest --test-dir "$root/build" --output-on-failure --parallel "$jobs"

# Runs each fuzz target briefly, about a minute in all; prints one line per
# target, or the fuzzer's log without its progress lines when it finds something.
fuzz_smoke() {
  local targets=("$root"/fuzz/targets/*.cpp) log name
  local seconds=$((60 / ${#targets[@]}))
  log=$(mktemp)
  for t in "${targets[@]}"; do
    name=$(basename "$t" .cpp)
    if ! "$root/scripts/fuzz.sh" "$name" "$seconds" >"$log" 2>&1; then
      grep -v '^#[0-9]' "$log" >&2
      rm -f "$log"
      return 1
    fi
    echo "fuzz $name: $(grep '^Done' "$log"), nothing found"
  done
  rm -f "$log"
}

if [ "${CI:-}" = true ]; then
  # The fuzzers run one core each: they go alongside the sanitizer build, and
  # report before its tests.
  fuzz_out=$(mktemp)
  fuzz_smoke >"$fuzz_out" 2>&1 &
  fuzz_pid=$!
  SANITIZE=1 "$root/scripts/build.sh" "$root/build-sanitize"
  fuzz_status=0
  wait "$fuzz_pid" || fuzz_status=$?
  cat "$fuzz_out"
  rm -f "$fuzz_out"
  [ "$fuzz_status" = 0 ] || exit "$fuzz_status"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --test-dir "$root/build-sanitize" --output-on-failure --parallel "$jobs"
fi
