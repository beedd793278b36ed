#!/usr/bin/env bash
# The bundle through the lilv command-line tools, as a user runs them:
# lv2info describes every plug-in of the bundle with its presets, and
# lv2apply renders WAVs through the CV and Mono flavours (mono files) and the
# Stereo flavour (a stereo file) with the same samples as `veltrane render`
# (both write 32-bit float WAV from a 32-bit float input, so the data chunks
# must be equal byte for byte; lv2apply runs one frame a call, the tool 512);
# where lv2apply has -p, it loads every preset.
# Usage: tools_test.sh LV2INFO LV2APPLY VELTRANE BUNDLE URI EXACT_URI EXACT_BUILT WORKDIR
set -euo pipefail
lv2info=$1 lv2apply=$2 veltrane=$3 bundle=$4 uri=$5 exact_uri=$6 exact_built=$7 work=$8
rm -rf "$work" && mkdir -p "$work"
export LV2_PATH
LV2_PATH=$(dirname "$bundle")
fail() { echo "FAIL: $*" >&2; exit 1; }

modules=("$uri")
[ "$exact_built" = 1 ] && modules+=("$exact_uri")
presets=("Rumble high-pass 40 Hz" "Butterworth low-pass 8 kHz" "Presence +3 dB at 3 kHz"
         "Gentle high shelf +2 dB above 8 kHz")
exact_presets=("Hum notch 50 Hz" "Hum notch 60 Hz")
for m in "${modules[@]}"; do
  for u in "$m" "$m-mono" "$m-stereo"; do
    "$lv2info" "$u" >"$work/info.txt" || fail "lv2info $u"
    expected=("Veltrane" "Author: *The Veltrane developers" "Filter Type" "High Shelf"
              "hardRTCapable" "Symbol: *enabled" "Presets:" "${presets[@]}")
    [ "$m" = "$exact_uri" ] && expected+=("${exact_presets[@]}")
    case $u in
      *-stereo) expected+=("Symbol: *in_r" "Symbol: *out_r" "Symbol: *q" "Symbol: *glide") ;;
      *-mono) expected+=("Symbol: *q" "Symbol: *glide") ;;
      *) expected+=("Fast Modulation" "Center Freq CV" "CVPort") ;;
    esac
    for e in "${expected[@]}"; do
      grep -q "$e" "$work/info.txt" || { cat "$work/info.txt"; fail "lv2info $u does not show '$e'"; }
    done
    case $u in
      *-mono | *-stereo) ! grep -q "CVPort" "$work/info.txt" || fail "$u has a CV port" ;;
    esac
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
# cases: the CV flavour's controls (the module's pins); daw_cases: the Mono
# and Stereo flavours' (filter type, frequency, Q, gain; the glide at its
# default, which the first run does not apply).
daw_cases=(
  "-c filter_type 0 -c freq 800 -c q 0.75|--type LP --freq 800 --q 0.75"
  "-c filter_type 1 -c freq 120 -c q 2|--type HP --freq 120 --q 2"
  "-c filter_type 4 -c freq 2500 -c q 1.5 -c gain 9|--type 'EQ Peak' --freq 2500 --q 1.5 --gain 9"
  "-c filter_type 5 -c freq 300 -c gain -12|--type 'Low Shelf' --freq 300 --gain=-12"
  "-c filter_type 3 -c freq 60 -c q 8 -c gain 5|--type Notch --freq 60 --q 8"
)
cases=(
  "-c filter_type 0 -c freq 800 -c bandwidth 1|--type LP --freq 800 --bandwidth 1"
  "-c filter_type 1 -c freq 120 -c bandwidth 0.5 -c quality 1|--type HP --freq 120 --bandwidth 0.5 --quality fast"
  "-c filter_type 4 -c freq 2500 -c bandwidth 2 -c gain 9|--type 'EQ Peak' --freq 2500 --bandwidth 2 --gain 9"
  "-c filter_type 5 -c freq 300 -c bandwidth 1 -c gain -12|--type 'Low Shelf' --freq 300 --bandwidth 1 --gain=-12"
  "-c filter_type 3 -c input_mode 1 -c freq 6.5 -c bandwidth 4 -c gain 5|--type Notch --mode volts --freq 6.5 --bandwidth 4 --gain 5"
)
# A stereo float WAV: the noise on the left, other noise on the right.
python3 "$(dirname "$0")/../support/noise_wav.py" "$work/right.wav" 48000 72000 8
python3 - "$work/in.wav" "$work/right.wav" "$work/stereo.wav" <<'PY'
import struct, sys
def samples(path):
    blob = open(path, "rb").read()
    at = blob.index(b"data")
    size, = struct.unpack("<I", blob[at + 4:at + 8])
    return struct.unpack("<%df" % (size // 4), blob[at + 8:at + 8 + size])
left, right = samples(sys.argv[1]), samples(sys.argv[2])
data = struct.pack("<%df" % (2 * len(left)), *[x for pair in zip(left, right) for x in pair])
fmt = struct.pack("<HHIIHH", 3, 2, 48000, 48000 * 8, 8, 32)  # IEEE float, stereo
body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
open(sys.argv[3], "wb").write(b"RIFF" + struct.pack("<I", len(body)) + body)
PY

# render PLUGIN INPUT BYTES CONTROLS OPTIONS NAME: lv2apply against veltrane render.
render() {
  local plugin=$1 input=$2 bytes=$3 controls=$4 options=$5 name=$6
  # shellcheck disable=SC2086
  "$lv2apply" -i "$input" -o "$work/lv2_$name.wav" $controls "$plugin" >/dev/null || fail "lv2apply $name"
  eval "args=($options)"
  "$veltrane" render "$input" "$work/tool_$name.wav" "${args[@]}" --force || fail "veltrane render $name"
  data_of "$work/lv2_$name.wav" >"$work/lv2_$name.raw"
  data_of "$work/tool_$name.wav" >"$work/tool_$name.raw"
  [ "$(stat -c %s "$work/lv2_$name.raw")" -eq "$bytes" ] || fail "$name: lv2apply wrote $(stat -c %s "$work/lv2_$name.raw") bytes of samples"
  cmp -s "$work/lv2_$name.raw" "$work/tool_$name.raw" || fail "$name ($plugin $options): lv2apply and veltrane render differ"
  echo "$name ($plugin $options): equal"
}
n=0
for c in "${cases[@]}"; do
  n=$((n + 1))
  controls=${c%%|*} options=${c#*|}
  render "$uri" "$work/in.wav" 288000 "$controls" "$options" "cv_$n"
done
n=0
for c in "${daw_cases[@]}"; do
  n=$((n + 1))
  controls=${c%%|*} options=${c#*|}
  render "$uri-mono" "$work/in.wav" 288000 "$controls" "$options" "mono_$n"
  render "$uri-stereo" "$work/stereo.wav" 576000 "$controls" "$options" "stereo_$n"
done
# Bypassed, the file comes out as it went in.
"$lv2apply" -i "$work/stereo.wav" -o "$work/bypassed.wav" -c enabled 0 -c freq 100 "$uri-stereo" >/dev/null ||
  fail "lv2apply bypassed"
data_of "$work/stereo.wav" >"$work/stereo.raw"
data_of "$work/bypassed.wav" >"$work/bypassed.raw"
cmp -s "$work/stereo.raw" "$work/bypassed.raw" || fail "bypassed: the output is not the input"

# Presets: lv2apply -p, where this lilv has it (0.24.14, Debian 12, has not;
# lv2.Bundle.PresetsLoadAndDoWhatTheirLabelsSay loads them as hosts do).
if "$lv2apply" --help 2>&1 | grep -q -- '^ *-p '; then
  for m in "${modules[@]}"; do
    for u in "$m" "$m-mono" "$m-stereo"; do
      for key in rumble-40 lowpass-8k presence-3k high-shelf-8k; do
        input=$work/in.wav
        [ "$u" = "$m-stereo" ] && input=$work/stereo.wav
        "$lv2apply" -i "$input" -o "$work/preset.wav" -p "$u#$key" "$u" >/dev/null || fail "lv2apply -p $u#$key"
      done
    done
  done
  echo "presets: lv2apply -p loads each"
else
  echo "presets: skipped lv2apply -p: $("$lv2apply" --version | head -1) has no -p option"
fi
if [ "$exact_built" = 1 ]; then
  for u in "$exact_uri" "$exact_uri-mono"; do
    "$lv2apply" -i "$work/in.wav" -o "$work/exact.wav" -c freq 800 "$u" >/dev/null || fail "lv2apply $u"
    data_of "$work/exact.wav" >"$work/exact.raw"
    [ "$(stat -c %s "$work/exact.raw")" -eq 288000 ] || fail "$u through lv2apply: wrong length"
  done
  render "$exact_uri-stereo" "$work/stereo.wav" 576000 "-c freq 800 -c q 2" "--exact --freq 800 --q 2" exact_stereo
fi
