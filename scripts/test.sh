#!/usr/bin/env bash
# Sets up the machine, then builds and runs every test suite: the native
# release and sanitizer builds, the Windows DLL under Wine, the fuzzers for a
# bounded time and the integration tests under valgrind.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc)
for preset in release sanitize; do
  echo "== native: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

echo "== valgrind: integration tests"
bash scripts/valgrind.sh

echo "== windows: Veltrane.dll under Wine"
bash scripts/test-windows.sh

echo "== fuzz"
bash scripts/fuzz.sh
