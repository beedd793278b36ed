#!/usr/bin/env bash
# Builds the shipped 32-bit Windows DLL with MinGW-w64 (preset `windows`) and
# runs the cross-built test suite under Wine, through CTest.
#
# Wine runs quiet (WINEDEBUG=-all) in a throw-away prefix under /tmp, created
# here and removed on exit, so no state leaks between runs or into ~/.wine.
# Needs g++-mingw-w64-i686, wine and wine32:i386 (scripts/setup.sh installs them).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)

export WINEDEBUG=-all
export WINEARCH=win32
WINEPREFIX=$(mktemp -d /tmp/veltrane-wine.XXXXXX)
export WINEPREFIX
# No Mono or Gecko installers, no desktop integration: the tests need neither.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT

echo "== windows"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"

# One wineserver for the whole run, kept alive (-p) so that Wine's system
# processes (services, devices) start once, here, with their output going
# nowhere. Started by a test instead, they would inherit that test's output
# pipe and hold it open, and CTest would wait for it until the timeout.
wineserver -p
wineboot --init </dev/null >/dev/null 2>&1

ctest --preset windows -j "$jobs"
