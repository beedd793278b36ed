#!/usr/bin/env bash
# Builds the fuzz preset (clang, libFuzzer, AddressSanitizer + UBSan) and runs
# each fuzz target for a bounded time; fails on any finding.
#
#   scripts/fuzz.sh [seconds-per-target]      (default: $FUZZ_SECONDS or 60)
#
# FUZZ_WORKERS=N runs N fuzzing processes per target (libFuzzer fork mode).
# FUZZ_JOBS=N builds with N jobs (default: every core).
# The seeds in tests/fuzz/corpus/<target> and the saved findings in
# tests/fuzz/regressions/<target> are replayed first; new corpus entries go to
# build/fuzz/corpus/<target>, findings to build/fuzz/findings/ (copy a finding
# into tests/fuzz/regressions/<target>/ once it is fixed; for an _exact target,
# into the folder of its counterpart, which both variants replay).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-${FUZZ_SECONDS:-60}}
workers=${FUZZ_WORKERS:-1}
# The *_exact targets run the same interpreters on Veltrane Exact's filter,
# from the seeds and findings of their Veltrane counterparts.
targets=(host design host_exact design_exact)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${FUZZ_JOBS:-$(nproc)}"

bin=build/fuzz/bin
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

status=0
for target in "${targets[@]}"; do
  fuzzer=$bin/veltrane_fuzz_$target
  seeds=${target%_exact}
  work=build/fuzz/corpus/$target
  findings=build/fuzz/findings/$target
  mkdir -p "$work" "$findings"

  echo "== fuzz $target: replaying seeds and saved findings"
  replay=(tests/fuzz/corpus/"$seeds"/* )
  if compgen -G "tests/fuzz/regressions/$seeds/*" >/dev/null; then
    replay+=(tests/fuzz/regressions/"$seeds"/*)
  fi
  if ! "$fuzzer" -runs=1 "${replay[@]}" >"$findings/replay.log" 2>&1; then
    tail -n 40 "$findings/replay.log"
    echo "fuzz $target: a seed or saved finding fails" >&2
    status=1
    continue
  fi

  echo "== fuzz $target: ${seconds}s, $workers worker(s)"
  fork=()
  if [ "$workers" -gt 1 ]; then fork=(-fork="$workers"); fi
  if ! "$fuzzer" "${fork[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len=4096 -print_final_stats=1 -artifact_prefix="$findings/" \
      "$work" "tests/fuzz/corpus/$seeds" >"$findings/fuzz.log" 2>&1; then
    tail -n 60 "$findings/fuzz.log"
    echo "fuzz $target: finding saved in $findings/" >&2
    status=1
    continue
  fi
  grep -E '^(stat::number_of_executed_units|stat::average_exec_per_sec|#[0-9]+.*DONE)' \
    "$findings/fuzz.log" || tail -n 3 "$findings/fuzz.log"
done
exit $status
