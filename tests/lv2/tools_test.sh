#!/usr/bin/env bash
# The bundle through the lilv command-line tools, as a user runs them:
# lv2info describes every plug-in of the bundle, and lv2apply renders a WAV
# through Veltrane with the same samples as `veltrane render` (both write
# 32-bit float WAV from a 32-bit float input, so the data chunks must be equal
# byte for byte; lv2apply runs one frame a call, the tool 512).
# Usage: tools_test.sh LV2INFO LV2APPLY VELTRANE BUNDLE URI EXACT_URI EXACT_BUILT WORKDIR
set -euo pipefail
lv2info=$1 lv2apply=$2 veltrane=$3 bundle=$4 uri=$5 exact_uri=$6 exact_built=$7 work=$8
rm -rf "$work" && mkdir -p "$work"
export LV2_PATH
LV2_PATH=$(dirname "$bundle")
fail() { echo "FAIL: $*" >&2; exit 1; }

uris=("$uri")
[ "$exact_built" = 1 ] && uris+=("$exact_uri")
for u in "${uris[@]}"; do
  "$lv2info" "$u" >"$work/info.txt" || fail "lv2info $u"
  for expected in "Veltrane" "Center Freq CV" "CVPort" "Filter Type" "High Shelf" "Fast Modulation" "hardRTCapable"; do
    grep -q "$expected" "$work/info.txt" || { cat "$work/info.txt"; fail "lv2info $u does not show '$expected'"; }
  done
done

# Noise at 48 kHz, 1.5 s, 32-bit float WAV.
python3 "$(dirname "$0")/../support/noise_wav.py" "$work/in.wav" 48000 72000 7

# The data chunk of a WAV file.
data_of() {
  python3 - "$1" <<'PY'
import struct, sys
blob = open(sys.argv[1], "rb").read()
pos = 12
while pos + 8 <= len(blob):
    tag, size = blob[pos:pos + 4], struct.unpack("<I", blob[pos + 4:pos + 8])[0]
    if tag == b"fmt ":
        format_tag, = struct.unpack("<H", blob[pos + 8:pos + 10])
        assert format_tag in (3, 0xFFFE), "not float"
    if tag == b"data":
        sys.stdout.buffer.write(blob[pos + 8:pos + 8 + size])
        sys.exit(0)
    pos += 8 + size + (size & 1)
sys.exit("no data chunk")
PY
}

# Cases: lv2apply controls | veltrane render options. Values exact in float.
cases=(
  "-c filter_type 0 -c freq 800 -c bandwidth 1|--type LP --freq 800 --bandwidth 1"
  "-c filter_type 1 -c freq 120 -c bandwidth 0.5 -c quality 1|--type HP --freq 120 --bandwidth 0.5 --quality fast"
  "-c filter_type 4 -c freq 2500 -c bandwidth 2 -c gain 9|--type 'EQ Peak' --freq 2500 --bandwidth 2 --gain 9"
  "-c filter_type 5 -c freq 300 -c bandwidth 1 -c gain -12|--type 'Low Shelf' --freq 300 --bandwidth 1 --gain=-12"
  "-c filter_type 3 -c input_mode 1 -c freq 6.5 -c bandwidth 4 -c gain 5|--type Notch --mode volts --freq 6.5 --bandwidth 4 --gain 5"
)
n=0
for c in "${cases[@]}"; do
  n=$((n + 1))
  controls=${c%%|*} options=${c#*|}
  # shellcheck disable=SC2086
  "$lv2apply" -i "$work/in.wav" -o "$work/lv2_$n.wav" $controls "$uri" >/dev/null || fail "lv2apply case $n"
  eval "args=($options)"
  "$veltrane" render "$work/in.wav" "$work/tool_$n.wav" "${args[@]}" --force || fail "veltrane render case $n"
  data_of "$work/lv2_$n.wav" >"$work/lv2_$n.raw"
  data_of "$work/tool_$n.wav" >"$work/tool_$n.raw"
  [ "$(stat -c %s "$work/lv2_$n.raw")" -eq 288000 ] || fail "case $n: lv2apply wrote $(stat -c %s "$work/lv2_$n.raw") bytes of samples"
  cmp -s "$work/lv2_$n.raw" "$work/tool_$n.raw" || fail "case $n ($options): lv2apply and veltrane render differ"
  echo "case $n ($options): equal"
done
if [ "$exact_built" = 1 ]; then
  "$lv2apply" -i "$work/in.wav" -o "$work/exact.wav" -c freq 800 "$exact_uri" >/dev/null || fail "lv2apply $exact_uri"
  data_of "$work/exact.wav" >"$work/exact.raw"
  [ "$(stat -c %s "$work/exact.raw")" -eq 288000 ] || fail "Veltrane Exact through lv2apply: wrong length"
fi
