#!/usr/bin/env bash
# Sets up the machine, then builds and runs every test suite: the native
# release and sanitizer builds, the threaded tests under ThreadSanitizer (a
# few seconds: the module files, the frame, filter and LV2 tests built with
# -fsanitize=thread, the tests labelled `threads` run), the integration tests under valgrind, the
# Windows DLL under Wine, the release package and the fuzzers for a bounded
# time. Every stage runs even when an earlier one failed; the last line says
# what ran and what passed, and the exit status is 1 if anything failed.
# Each stage's output is also kept in build/test-logs/<stage>.log.
set -uo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh all || exit 1

jobs=$(nproc)
logs=build/test-logs
mkdir -p "$logs"
passed=() failed=()

# "310 tests" from CTest's "100% tests passed, 0 tests failed out of 310".
counted() { sed -n 's/.*tests failed out of \([0-9]*\).*/\1 tests/p' "$1" | paste -sd+ - | sed 's/ tests+/+/g'; }

stage() {  # stage NAME WHAT-IT-COUNTS COMMAND...
  local name=$1 what=$2
  shift 2
  echo "== $name"
  if "$@" 2>&1 | tee "$logs/$name.log"; then
    [ "$what" = ctest ] && what=$(counted "$logs/$name.log")
    passed+=("$name ($what)")
  else
    failed+=("$name")
  fi
}

native() {  # native PRESET
  cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j "$jobs" && ctest --preset "$1" -j "$jobs"
}

stage release ctest native release
stage sanitize ctest native sanitize
stage tsan ctest native tsan
stage valgrind "integration tests" bash scripts/valgrind.sh
stage windows ctest bash scripts/test-windows.sh
stage package "zip checked" bash scripts/release.sh
stage fuzz "4 targets, ${FUZZ_SECONDS:-60} s each" bash scripts/fuzz.sh

join() { local IFS=';'; echo "$*" | sed 's/;/, /g'; }
if [ ${#failed[@]} -eq 0 ]; then
  echo "test: all ${#passed[@]} stages passed: $(join "${passed[@]}")"
else
  echo "test: FAILED: $(join "${failed[@]}") (logs in $logs/); passed: $(join "${passed[@]:-none}")"
  exit 1
fi
