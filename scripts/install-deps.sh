#!/usr/bin/env bash
# Installs the Debian packages the build needs; does nothing when they are all present.
# `install-deps.sh fuzz` also installs the clang that builds the fuzz targets.
set -euo pipefail
packages=(build-essential cmake ninja-build pkg-config libssl-dev libsodium-dev libargon2-dev
          libcli11-dev librust-blake3-dev libgtest-dev libbenchmark-dev b3sum)
[ "${1:-}" = fuzz ] && packages+=(clang-19 libclang-rt-19-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}" >&2
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
