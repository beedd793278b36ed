#!/usr/bin/env bash
# Installs everything the build, the tests, the demo and the benchmarks need on
# a fresh Debian machine. Idempotent; uses sudo when not run as root.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config binutils file
  googletest libgtest-dev libbenchmark-dev
  libsndfile1-dev libcli11-dev python3 python3-matplotlib
  clang libclang-rt-14-dev valgrind
  g++-mingw-w64-i686 wine wine32:i386
  lv2-dev liblilv-dev lilv-utils sordi
)

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "setup: installing ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  as_root dpkg --add-architecture i386
fi
as_root apt-get update -qq
as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
