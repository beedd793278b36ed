#!/usr/bin/env bash
# Installs what the project needs on a fresh Debian machine. Idempotent; uses
# sudo when not run as root.
#
#   scripts/setup.sh demo    what scripts/demo.sh needs: the build of the module
#                            and the tool (libsndfile, CLI11) and matplotlib
#   scripts/setup.sh user    the user preset's build and its Debian package:
#                            also the LV2 headers and what cpack runs
#   scripts/setup.sh [all]   everything: also the test and benchmark libraries,
#                            clang (fuzzing), valgrind, the MinGW-w64 cross
#                            compilers and Wine (the DLL and its tests), and
#                            the LV2 hosts the bundle is tested in (ecasound,
#                            lv2file, jalv, GStreamer, ffmpeg, PipeWire) and
#                            Xvfb, the headless X server the UI is tested on
#   scripts/setup.sh ardour  Ardour 7, for the bundle's test in a DAW (opt-in:
#                            Debian's ardour package brings Ardour's own
#                            plug-ins with it, filters among them, which the
#                            project's machines do not carry by default)
#
# clang and libclang-rt-dev (clang's sanitizer and libFuzzer runtimes) are
# Debian's default-version packages, built from one source (llvm-defaults):
# together they install the runtime of whatever clang the release defaults
# to (clang-14 and libclang-rt-14-dev on Debian 12).
set -euo pipefail

demo=(
  build-essential cmake ninja-build pkg-config
  libsndfile1-dev libcli11-dev python3 python3-matplotlib
)
# The LV2 bundle's headers, cairo and X11 (its DAW plug-ins' UI and inline
# display); dpkg-shlibdeps and file for the package's Depends.
user=(lv2-dev libcairo2-dev libx11-dev dpkg-dev file)
tests=(
  binutils file
  googletest libgtest-dev libbenchmark-dev
  clang libclang-rt-dev valgrind
  g++-mingw-w64-i686 wine wine32:i386
  lv2-dev liblilv-dev lilv-utils sordi
  xvfb
)
# The LV2 hosts of Debian the bundle is tested in (tests/lv2/third_party_hosts.py):
# JACK for jalv and Ardour, on its dummy driver; gst-launch-1.0 with the lv2
# element (gstreamer1.0-plugins-bad), ffmpeg's lv2 filter, and PipeWire's
# daemon, filter-chain and pw-cat (pipewire-bin, without a session manager:
# the test links the nodes itself). Without their recommended packages
# (desktop, audio and plug-in extras, wireplumber): about 150 packages fewer,
# and nothing the tests run. jackd2 asks whether to run with realtime
# priority; unasked (DEBIAN_FRONTEND=noninteractive), it keeps its default.
hosts=(ecasound lv2file jalv jackd2 gstreamer1.0-tools gstreamer1.0-plugins-bad ffmpeg pipewire-bin)
daw=(jackd2 ardour)
case "${1:-all}" in
  demo) packages=("${demo[@]}") ;;
  user) packages=("${demo[@]}" "${user[@]}") ;;
  all) packages=("${demo[@]}" "${user[@]}" "${tests[@]}" "${hosts[@]}") ;;
  ardour) packages=("${daw[@]}") ;;
  *) echo "usage: scripts/setup.sh [demo|user|all|ardour]" >&2; exit 2 ;;
esac

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "setup: installing ${missing[*]}"
if printf '%s\n' "${missing[@]}" | grep -q ':i386$' && ! dpkg --print-foreign-architectures | grep -qx i386; then
  as_root dpkg --add-architecture i386
fi
as_root apt-get update -qq
lean=() others=()
for p in "${missing[@]}"; do
  if printf '%s\n' "${hosts[@]}" "${daw[@]}" | grep -qxF -- "$p"; then lean+=("$p"); else others+=("$p"); fi
done
if [ ${#others[@]} -gt 0 ]; then
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${others[@]}" >/dev/null
fi
if [ ${#lean[@]} -gt 0 ]; then
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${lean[@]}" >/dev/null
fi
