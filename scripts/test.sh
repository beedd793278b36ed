#!/usr/bin/env bash
# Sets up the machine, then builds and runs every test suite: the native
# release and sanitizer builds, the threaded tests under ThreadSanitizer (a
# few seconds: the module files, the frame, filter and LV2 tests built with
# -fsanitize=thread, the tests labelled `threads` run), the integration tests under valgrind, the
# Windows DLL under Wine, the release package, the Debian package (built from
# the user preset, installed on this machine and removed) and the fuzzers for
# a bounded time. Every stage runs even when an earlier one failed; the last line says
# what ran and what passed, and the exit status is 1 if anything failed.
# Each stage's output is also kept in build/test-logs/<stage>.log.
#
#   scripts/test.sh                 every stage
#   scripts/test.sh STAGE...        only these (in the order below), e.g.
#                                   scripts/test.sh release package
#   scripts/test.sh --help          the usage and the stages
set -uo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
logs=build/test-logs
mkdir -p "$logs"
passed=() failed=()

# "310 tests" from CTest's "100% tests passed, 0 tests failed out of 310".
counted() { sed -n 's/.*tests failed out of \([0-9]*\).*/\1 tests/p' "$1" | paste -sd+ - | sed 's/ tests+/+/g'; }

# stage NAME WHAT-IT-COUNTS COMMAND...: registers a stage; the stages run
# below, after the command line has chosen among them.
stage_names=() stage_counts=() stage_commands=()
stage() {
  stage_names+=("$1")
  stage_counts+=("$2")
  shift 2
  stage_commands+=("$(printf '%q ' "$@")")
}

run_stage() {  # run_stage INDEX
  local name=${stage_names[$1]} what=${stage_counts[$1]}
  echo "== $name"
  if eval "${stage_commands[$1]}" 2>&1 | tee "$logs/$name.log"; then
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
stage deb "installed and removed" bash scripts/test-deb.sh
stage fuzz "4 targets, ${FUZZ_SECONDS:-60} s each" bash scripts/fuzz.sh
# Every stage is registered above this line.

# The stages the command line names, or all; a name that is no stage is an
# error before anything runs.
usage="usage: scripts/test.sh [STAGE...]; the stages: ${stage_names[*]}"
for wanted in "$@"; do
  case $wanted in -h | --help) echo "$usage"; exit 0 ;; esac
  printf '%s\n' "${stage_names[@]}" | grep -qxF -- "$wanted" ||
    { echo "test: no stage '$wanted'; $usage" >&2; exit 2; }
done

bash scripts/setup.sh all || exit 1
for i in "${!stage_names[@]}"; do
  if [ $# -eq 0 ] || printf '%s\n' "$@" | grep -qxF -- "${stage_names[$i]}"; then
    run_stage "$i"
  fi
done

join() { local IFS=';'; echo "$*" | sed 's/;/, /g'; }
if [ ${#failed[@]} -eq 0 ]; then
  echo "test: all ${#passed[@]} stages passed: $(join "${passed[@]}")"
else
  echo "test: FAILED: $(join "${failed[@]}") (logs in $logs/); passed: $(join "${passed[@]:-none}")"
  exit 1
fi
