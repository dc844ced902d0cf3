#!/usr/bin/env bash
# Builds everything and runs every test. Under CI=true the build treats warnings
# as errors and the tests run a second time under AddressSanitizer and UBSan.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
if [ "${CI:-}" = true ]; then export WERROR=1; fi
"$root/scripts/build.sh" "$root/build"
ctest --test-dir "$root/build" --output-on-failure --parallel "$jobs"
if [ "${CI:-}" = true ]; then
  SANITIZE=1 "$root/scripts/build.sh" "$root/build-sanitize"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --test-dir "$root/build-sanitize" --output-on-failure --parallel "$jobs"
fi
