#!/usr/bin/env bash
# Configures and builds into the given build directory (default: build).
# With SANITIZE=1 the build uses AddressSanitizer and UBSan; with WERROR=1
# warnings are errors. With QUIET=1 the build log is shown only on failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-"$root/build"}
"$root/scripts/install-deps.sh"
flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
[ "${SANITIZE:-0}" = 1 ] && flags+=(-DBRIVANHOLT_SANITIZE=ON)
[ "${WERROR:-0}" = 1 ] && flags+=(-DBRIVANHOLT_WERROR=ON)
build() {
  cmake -S "$root" -B "$dir" -G Ninja "${flags[@]}" >/dev/null &&
  cmake --build "$dir" --parallel "$(nproc)"
}
if [ "${QUIET:-0}" = 1 ]; then
  log=$(mktemp)
  trap 'rm -f "$log"' EXIT
  build >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
else
  build
fi
