#!/usr/bin/env bash
# Configures and builds into the given build directory (default: build).
# With SANITIZE=1 the build uses AddressSanitizer and UBSan.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-"$root/build"}
"$root/scripts/install-deps.sh"
flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
[ "${SANITIZE:-0}" = 1 ] && flags+=(-DBRIVANHOLT_SANITIZE=ON)
[ "${WERROR:-0}" = 1 ] && flags+=(-DBRIVANHOLT_WERROR=ON)
cmake -S "$root" -B "$dir" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$dir" --parallel "$(nproc)"
