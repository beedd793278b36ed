#!/usr/bin/env bash
# The demo: installs what it needs (scripts/setup.sh demo), builds the module
# and the tool in the release preset (without the tests and benchmarks, whose
# libraries the test command installs), makes a test signal of its own
# (noise, a sawtooth chord and a sine sweep), renders it through several
# filter types and a frequency sweep under "Fast Modulation", and plots the
# responses of all seven designed types into one PNG; then renders a
# low-frequency case, a 40 Hz rumble high-pass at 96 kHz, through both Veltrane
# and Veltrane Exact and plots both responses into a second PNG.
#
#   scripts/demo.sh [FOLDER]      (default: out/demo)
set -euo pipefail
cd "$(dirname "$0")/.."

out=${1:-out/demo}

bash scripts/setup.sh demo
# The release preset turns the tests and benchmarks on again at its next
# configure (scripts/test.sh). Everything this configuration makes is built
# (the tool, both module files, and the LV2 bundle where lv2-dev is
# installed), so that `cmake --install build/release` finds every file it
# installs.
cmake --preset release -DVELTRANE_BUILD_TESTS=OFF -DVELTRANE_BUILD_BENCH=OFF >/dev/null
cmake --build --preset release -j "$(nproc)"

bin=build/release/bin
veltrane=$bin/veltrane
# Debian's matplotlib belongs to Debian's python3.
python=python3
[ -x /usr/bin/python3 ] && python=/usr/bin/python3

mkdir -p "$out"
echo "demo: making the test signal"
"$python" tools/demo_signal.py "$out/input.wav"

render() {  # render NAME SETTINGS...
  local name=$1
  shift
  echo "demo: $name.wav  <- $*"
  "$veltrane" render "$out/input.wav" "$out/$name.wav" --force "$@"
}
render lp_800           --type LP --freq 800 --bandwidth 1
render hp_800           --type HP --freq 800 --bandwidth 1
render bp_1000          --type BP --freq 1000 --bandwidth 1
render notch_1000       --type Notch --freq 1000 --bandwidth 1
render eq_peak_1000     --type "EQ Peak" --freq 1000 --bandwidth 1 --gain 6
render low_shelf_200    --type "Low Shelf" --freq 200 --gain 6
render high_shelf_4000  --type "High Shelf" --freq 4000 --gain=-9
# The same resonant low-pass swept from 100 Hz to 10 kHz across the file:
# "Fast Modulation" redesigns at every sample, "Economy" once per block.
render sweep_lp_fast    --type LP --freq 100:10000 --bandwidth 0.8 --quality "Fast Modulation"
render sweep_lp_economy --type LP --freq 100:10000 --bandwidth 0.8 --quality Economy --block 2048

# The responses of the seven designed types, measured at 44100 Hz beside the
# exact cookbook, in one plot.
csvs=() labels=()
respond() {  # respond LABEL SETTINGS...
  local label=$1
  shift
  local csv="$out/response_${#csvs[@]}.csv"
  "$veltrane" response --rate 44100 --csv "$csv" --force "$@"
  csvs+=("$csv")
  labels+=("$label")
}
respond "LP 500 Hz 1 oct"             --type LP --freq 500 --bandwidth 1
respond "HP 5000 Hz 1 oct"            --type HP --freq 5000 --bandwidth 1
respond "BP 1000 Hz 1 oct"            --type BP --freq 1000 --bandwidth 1
respond "Notch 2000 Hz 1 oct"         --type Notch --freq 2000 --bandwidth 1
respond "EQ Peak 300 Hz 1 oct +9 dB"  --type "EQ Peak" --freq 300 --bandwidth 1 --gain 9
respond "Low Shelf 100 Hz -9 dB"      --type "Low Shelf" --freq 100 --gain=-9
respond "High Shelf 8000 Hz +6 dB"    --type "High Shelf" --freq 8000 --gain 6
joined=$(IFS=,; echo "${labels[*]}")
"$python" tools/plot_response.py --out "$out/responses.png" \
  --title "Veltrane: the seven designed responses at 44100 Hz (solid: module, dashed: exact cookbook)" \
  --labels "$joined" "${csvs[@]}"

# A rumble filter where musicians need it: a Butterworth high-pass at 40 Hz on
# a 96 kHz file. Veltrane's tables miss this design by about 12 dB (its
# warning says so); Veltrane Exact meets the cookbook. Both renders, and both
# responses in one plot.
echo "demo: making the test signal at 96000 Hz"
"$python" tools/demo_signal.py "$out/input_96k.wav" 96000
rumble=(--type HP --freq 40 --q 0.7071)
echo "demo: rumble_hp_40_veltrane.wav, rumble_hp_40_exact.wav  <- ${rumble[*]} at 96000 Hz"
"$veltrane" render "$out/input_96k.wav" "$out/rumble_hp_40_veltrane.wav" --force "${rumble[@]}"
"$veltrane" --exact render "$out/input_96k.wav" "$out/rumble_hp_40_exact.wav" --force "${rumble[@]}"
"$veltrane" -q response --rate 96000 --csv "$out/rumble_veltrane.csv" --force "${rumble[@]}"
"$veltrane" --exact response --rate 96000 --csv "$out/rumble_exact.csv" --force "${rumble[@]}"
"$python" tools/plot_response.py --out "$out/rumble_hp_40_96k.png" \
  --title "HP 40 Hz, Q 0.7071, at 96000 Hz: Veltrane and Veltrane Exact (solid: module, dashed: exact cookbook)" \
  --labels "Veltrane,Veltrane Exact" "$out/rumble_veltrane.csv" "$out/rumble_exact.csv"

echo
echo "demo: wrote the test signals, 11 renders, 9 response CSVs, responses.png and rumble_hp_40_96k.png to $(cd "$out" && pwd)"
