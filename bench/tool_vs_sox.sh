#!/usr/bin/env bash
# bench/tool_vs_sox.sh - the veltrane tool's wall time on whole files: a still
# low-pass beside sox's `lowpass` (the same Q 0.7071 two-pole design), and a
# Fast sweep, optionally beside another build of the tool (--before). Timed
# with hyperfine, pinned to one core; every figure is the fastest run and every
# ratio is within this one run. Needs sox and hyperfine (apt-get install sox
# hyperfine). Prints a markdown table.
#
#   bash bench/tool_vs_sox.sh [--core N] [--runs N] [--dir DIR] [--before VELTRANE] [VELTRANE]
#
# The inputs are 96 kHz stereo pink noise at half scale, 2 and 10 minutes, in
# 24-bit integer and 32-bit float WAV, made once in DIR (default
# /dev/shm/veltrane-bench: memory, so that the disk's writeback is not timed).
# The outputs go there too, in the input's encoding.
set -euo pipefail
cd "$(dirname "$0")/.."

core=9 runs=5 dir=/dev/shm/veltrane-bench before=""
tool=build/release/bin/veltrane
while [ $# -gt 0 ]; do
  case "$1" in
    --core) core=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --dir) dir=$2; shift 2 ;;
    --before) before=$(realpath "$2"); shift 2 ;;
    *) tool=$1; shift ;;
  esac
done
tool=$(realpath "$tool")
mkdir -p "$dir"
cd "$dir"
for minutes in 2 10; do
  seconds=$((minutes * 60))
  [ -f "in${minutes}m-int24.wav" ] || sox -n -r 96000 -c 2 -b 24 "in${minutes}m-int24.wav" synth "$seconds" pinknoise vol 0.5
  [ -f "in${minutes}m-float.wav" ] || sox -n -r 96000 -c 2 -e float -b 32 "in${minutes}m-float.wav" synth "$seconds" pinknoise vol 0.5
done

still="--type LP --freq 1k --q 0.7071 --force -q"
sweep="--type LP --freq 100:8k --bandwidth 0.8 --quality fast --force -q"
# The fastest of `runs` runs of a command, in seconds.
fastest() {
  taskset -c "$core" hyperfine --style none --warmup 1 --runs "$runs" --export-json t.json "$1" >/dev/null
  python3 -c 'import json; t = json.load(open("t.json"))["results"][0]["times"]; print("%.3f" % min(t))'
}
ratio() { python3 -c "print(f'{$1 / $2:.2f}')"; }

echo "| input | sox lowpass | veltrane still LP | still / sox |${before:+ before: still |} veltrane Fast sweep |${before:+ before: Fast sweep | sweep / before |}"
echo "|---|---:|---:|---:|${before:+---:|}---:|${before:+---:|---:|}"
for input in in2m-int24.wav in10m-int24.wav in2m-float.wav in10m-float.wav; do
  sox_s=$(fastest "sox $input out-sox.wav lowpass 1000")
  still_s=$(fastest "$tool render $input out-still.wav $still")
  sweep_s=$(fastest "$tool render $input out-sweep.wav $sweep")
  line="| $input | $sox_s s | $still_s s | $(ratio "$still_s" "$sox_s") |"
  [ -z "$before" ] || line="$line $(fastest "$before render $input out-before.wav $still") s |"
  line="$line $sweep_s s |"
  if [ -n "$before" ]; then
    before_s=$(fastest "$before render $input out-before.wav $sweep")
    line="$line $before_s s | $(ratio "$sweep_s" "$before_s") |"
  fi
  echo "$line"
done
rm -f t.json out-sox.wav out-still.wav out-sweep.wav out-before.wav
