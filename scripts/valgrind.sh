#!/usr/bin/env bash
# Runs the integration tests (the real module file, loaded through our host)
# under valgrind memcheck, from a release-like build without sanitizers in
# build/valgrind. Fails on any invalid access, use of uninitialised memory, or
# definite or indirect leak.
#
#   scripts/valgrind.sh                 all executables listed below that exist
#   VALGRIND_TESTS="a b" scripts/valgrind.sh   other test executables
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/valgrind
read -r -a tests <<<"${VALGRIND_TESTS:-veltrane_integration_tests}"

cmake --preset release -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELTRANE_BUILD_BENCH=OFF -DVELTRANE_BUILD_TOOLS=OFF >/dev/null

# Only the listed executables that this tree defines.
known=$(cmake --build "$build" --target help | sed -n 's/^\([A-Za-z0-9_]*\): .*/\1/p')
present=()
for t in "${tests[@]}"; do
  if grep -qx "$t" <<<"$known"; then present+=("$t"); else echo "valgrind: no target $t, skipped"; fi
done
if [ ${#present[@]} -eq 0 ]; then
  echo "valgrind: none of the test executables (${tests[*]}) exist" >&2
  exit 1
fi
cmake --build "$build" -j "$(nproc)" --target Veltrane "${present[@]}"

status=0
for t in "${present[@]}"; do
  echo "== valgrind: $t"
  log=$build/valgrind-$t.log
  if ! valgrind --tool=memcheck --error-exitcode=1 --leak-check=full \
      --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect \
      --track-origins=yes --log-file="$log" "$build/bin/$t" --gtest_brief=1; then
    cat "$log"
    echo "valgrind: $t failed (log: $log)" >&2
    status=1
  else
    grep -E "ERROR SUMMARY|definitely lost|indirectly lost|All heap blocks" "$log" || true
  fi
done
exit $status
