#!/usr/bin/env bash
# The shipped DLL against the x86-64 build, on this machine: builds the module
# and veltrane_host_bench natively (preset release) and for Windows (preset
# windows), runs both benchmarks in turn, ROUNDS times each (the DLL's under
# Wine), and prints a markdown table of every case side by side: the fastest
# repetition of each build over all rounds (on a shared machine the one least
# disturbed by other work; alternating the builds keeps a busy spell from
# falling on one of them only), their ratio against the 1.3x goal, and
# whether both builds produced the same output bits.
#
#   scripts/bench-windows.sh [bench options]    e.g. --reps 7 --rep-ms 200
#
# ROUNDS=N (default 3); JOBS=N sets the build's parallel jobs (default: all
# cores); BENCH_CPU=N pins both programs to one CPU with taskset. Needs what
# scripts/test-windows.sh needs, and a quiet machine: the figures are
# wall-clock times.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${JOBS:-$(nproc)}
pin=()
if [ -n "${BENCH_CPU:-}" ]; then pin=(taskset -c "$BENCH_CPU"); fi

echo "== building (release, windows)" >&2
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" --target Veltrane veltrane_host_bench >&2
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs" --target Veltrane veltrane_host_bench >&2

export WINEDEBUG=-all
export WINEARCH=win32
WINEPREFIX=$(mktemp -d /tmp/veltrane-wine.XXXXXX)
export WINEPREFIX
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
native=$(mktemp /tmp/veltrane-bench-native.XXXXXX)
dll=$(mktemp /tmp/veltrane-bench-dll.XXXXXX)
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX" "$native" "$dll"
}
trap cleanup EXIT
wineserver -p </dev/null >/dev/null 2>&1
wineboot --init </dev/null >/dev/null 2>&1

for round in $(seq "${ROUNDS:-3}"); do
  echo "== round $round: x86-64 build" >&2
  "${pin[@]}" build/release/bin/veltrane_host_bench "$@" >>"$native"
  echo "== round $round: Veltrane.dll under Wine" >&2
  # The Windows C runtime ends its lines with CR LF.
  "${pin[@]}" wine build/windows/bin/veltrane_host_bench.exe "$@" </dev/null | tr -d '\r' >>"$dll"
done

awk -F'\t' '
  $1 == "case" { next }
  NR == FNR {
    if (!($1 in ns) || $3 < ns[$1]) ns[$1] = $3
    digest[$1] = $4
    next
  }
  !($1 in dll) { order[++cases] = $1; dll_digest[$1] = $4 }
  !($1 in dll) || $3 < dll[$1] { dll[$1] = $3 }
  END {
    print "| case | x86-64 ns/sample | Veltrane.dll ns/sample | DLL / x86-64 | goal <= 1.3x | same bits |"
    print "|---|---:|---:|---:|---|---|"
    for (i = 1; i <= cases; ++i) {
      c = order[i]
      ratio = dll[c] / ns[c]
      printf "| %s | %.2f | %.2f | %.2f | %s | %s |\n", c, ns[c], dll[c], ratio,
             ratio <= 1.3 ? "met" : "**missed**", dll_digest[c] == digest[c] ? "yes" : "**no**"
    }
  }' "$native" "$dll"
