#!/usr/bin/env bash
# The user's build and the Debian package, installed as users install them:
#
#   - the user preset configures without GoogleTest and Benchmark and builds
#     the tool, both module files and the LV2 bundle; `cmake --install` of
#     that build under a temporary prefix installs exactly the files below,
#     the bundle as the build tree has it;
#   - cpack makes veltrane_<version>_<arch>.deb with the same files under /usr
#     (the manual page gzip'd); apt-get installs it on this machine; the tool
#     runs from /usr/bin with its module files, lv2ls lists the six plug-ins,
#     lv2info shows each one's presets (a DAW flavour's UI too) and lv2apply
#     runs each (the stereo ones on a stereo file) from
#     /usr/lib/lv2/veltrane.lv2, with no LV2_PATH;
#     README, CHANGELOG and the guides are in /usr/share/doc/veltrane as the
#     sources have them, with every guide README links to;
#     apt-get remove takes every file away again, and purge its record;
#   - one user's install without root: the tool under ~/.local and the bundle
#     in ~/.lv2 (a temporary HOME here), where lilv finds it with no LV2_PATH;
#     such a build makes no package.
#
# Installs system-wide: as root (CI's throw-away machine) or through sudo.
# Refuses to run while a veltrane package is installed; removes its own on
# any exit.
#
#   scripts/test-deb.sh      (build folder: build/deb, or $VELTRANE_DEB_BUILD)
set -euo pipefail
cd "$(dirname "$0")/.."

version=$(sed -n 's/^project(Veltrane VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "test-deb: no project version in CMakeLists.txt" >&2; exit 1; }
build=${VELTRANE_DEB_BUILD:-build/deb}
deb=$build/package/veltrane_${version}_$(dpkg --print-architecture).deb
uri=urn:quorvik:veltrane
exact_uri=urn:quorvik:veltrane-exact
# Both modules' three flavours: CV, Mono, Stereo.
uris=("$uri" "$uri-mono" "$uri-stereo" "$exact_uri" "$exact_uri-mono" "$exact_uri-stereo")
# Hosts must find the plug-ins on their default path.
unset LV2_PATH

fail() { echo "test-deb: FAIL: $*" >&2; exit 1; }
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
installed() { [ "$(dpkg-query -W -f='${Status}' veltrane 2>/dev/null)" = "install ok installed" ]; }

installed && fail "a veltrane package is installed on this machine; remove it first (apt-get remove veltrane)"
work=$(realpath "$(mktemp -d)")
ours=0
apt_get() { as_root env DEBIAN_FRONTEND=noninteractive apt-get -y -qq "$@" >/dev/null; }
cleanup() {
  if [ "$ours" = 1 ] && dpkg-query -W veltrane >/dev/null 2>&1; then
    apt_get purge veltrane || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# Every file an install makes, under its prefix.
expected="bin/veltrane
lib/lv2/veltrane.lv2/Veltrane.so
lib/lv2/veltrane.lv2/VeltraneExact.so
lib/lv2/veltrane.lv2/manifest.ttl
lib/lv2/veltrane.lv2/presets.ttl
lib/lv2/veltrane.lv2/ui.ttl
lib/lv2/veltrane.lv2/veltrane-exact-mono.ttl
lib/lv2/veltrane.lv2/veltrane-exact-stereo.ttl
lib/lv2/veltrane.lv2/veltrane-exact.ttl
lib/lv2/veltrane.lv2/veltrane-mono.ttl
lib/lv2/veltrane.lv2/veltrane-stereo.ttl
lib/lv2/veltrane.lv2/veltrane.ttl
lib/lv2/veltrane.lv2/veltrane_lv2.so
lib/lv2/veltrane.lv2/veltrane_lv2_ui.so
lib/veltrane/Veltrane.so
lib/veltrane/VeltraneExact.so
share/doc/veltrane/CHANGELOG.md
share/doc/veltrane/README.md
share/doc/veltrane/copyright
share/doc/veltrane/docs/images/ui.png
share/doc/veltrane/docs/internals.md
share/doc/veltrane/docs/plugin-guide.md
share/doc/veltrane/docs/responses.png
share/doc/veltrane/docs/tool-guide.md
share/man/man1/veltrane.1
share/veltrane/plot_response.py"
files_under() { (cd "$1" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort); }
same_files() {  # same_files WHAT EXPECTED ACTUAL
  [ "$2" = "$3" ] || fail "$1: files differ (< expected, > installed):
$(diff <(echo "$2") <(echo "$3") || true)"
}

# The user's build, with the bundle's default folder (the one-user install
# below leaves its own in this folder's cache).
echo "test-deb: building the user preset in $build"
cmake --preset user -B "$build" -UVELTRANE_LV2_INSTALL_DIR \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >/dev/null
cmake --build "$build" -j "$(nproc)"

cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }
same_files "cmake --install" "$expected" "$(files_under "$work/prefix")"
same_files "the installed bundle against the built one" "$(files_under "$build/lib/lv2/veltrane.lv2")" \
  "$(files_under "$work/prefix/lib/lv2/veltrane.lv2")"

# The package.
rm -rf "$build/package"
cpack --config "$build/CPackConfig.cmake" -B "$build/package" >"$work/cpack.log" || { cat "$work/cpack.log"; fail "cpack"; }
[ -f "$deb" ] || fail "cpack made no $deb: $(ls "$build/package")"
packed=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./||' | LC_ALL=C sort)
same_files "$deb" "$(echo "$expected" | sed 's|^|usr/|; s|\.1$|.1.gz|')" "$packed"
depends=$(dpkg-deb -f "$deb" Depends)
grep -q 'libsndfile1' <<<"$depends" || fail "$deb does not depend on libsndfile1: $depends"

echo "test-deb: installing $deb"
ours=1
apt_get install --no-install-recommends "$(realpath "$deb")"

# A short float WAV: 0.2 s of noise at 48 kHz; and a stereo one made of it.
python3 tests/support/noise_wav.py "$work/in.wav" 48000 9600 3
python3 - "$work/in.wav" "$work/stereo.wav" <<'PY'
import struct, sys
blob = open(sys.argv[1], "rb").read()
at = blob.index(b"data")
size, = struct.unpack("<I", blob[at + 4:at + 8])
mono = struct.unpack("<%df" % (size // 4), blob[at + 8:at + 8 + size])
data = struct.pack("<%df" % (2 * len(mono)), *[x for x in mono for _ in (0, 1)])
fmt = struct.pack("<HHIIHH", 3, 2, 48000, 48000 * 8, 8, 32)
body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
open(sys.argv[2], "wb").write(b"RIFF" + struct.pack("<I", len(body)) + body)
PY

# The module file `veltrane [--exact] --version` names, as a real path.
module_of() {  # module_of VELTRANE [--exact]
  local shown
  shown=$("$@" --version) || fail "$* --version"
  realpath -m "$(sed -n 's/^module: .*, file //p' <<<"$shown")"
}
# The tool with both module files from /usr/lib/veltrane.
module=$(module_of /usr/bin/veltrane)
[ "$module" = /usr/lib/veltrane/Veltrane.so ] || fail "/usr/bin/veltrane runs $module"
module=$(module_of /usr/bin/veltrane --exact)
[ "$module" = /usr/lib/veltrane/VeltraneExact.so ] || fail "/usr/bin/veltrane --exact runs $module"
/usr/bin/veltrane -q render "$work/in.wav" "$work/tool.wav" --type LP --freq 800 || fail "veltrane render"
# The plot script from /usr/share/veltrane (matplotlib: scripts/setup.sh demo).
/usr/bin/veltrane -q response --type LP --freq 800 --points 50 --plot "$work/plot.png" || fail "veltrane response --plot"
manual=$(zcat /usr/share/man/man1/veltrane.1.gz) || fail "/usr/share/man/man1/veltrane.1.gz is no gzip file"
grep -q '^\.TH VELTRANE 1 ' <<<"$manual" || fail "no manual page in /usr/share/man/man1/veltrane.1.gz"
grep -q '^License: Expat' /usr/share/doc/veltrane/copyright || fail "/usr/share/doc/veltrane/copyright"
# The documents, as the sources have them, and every guide README links to
# there beside it.
for doc in README.md CHANGELOG.md docs/tool-guide.md docs/plugin-guide.md docs/internals.md docs/responses.png \
           docs/images/ui.png; do
  cmp -s "$doc" "/usr/share/doc/veltrane/$doc" || fail "/usr/share/doc/veltrane/$doc is not the sources' $doc"
done
for link in $(grep -o '](docs/[^)#]*' README.md | sed 's/^](//' | sort -u); do
  [ -f "/usr/share/doc/veltrane/$link" ] || fail "README.md links to $link, which /usr/share/doc/veltrane does not hold"
done

# The six plug-ins, found by lilv on its default path, from /usr/lib/lv2.
lv2_check() {  # lv2_check BUNDLE-FOLDER: every plug-in listed, each from there with its presets, each runs
  local folder=$1 u info input
  lv2ls >"$work/lv2ls.txt" || fail "lv2ls"
  for u in "${uris[@]}"; do
    grep -qx "$u" "$work/lv2ls.txt" || fail "lv2ls does not list $u: $(cat "$work/lv2ls.txt")"
    info=$(lv2info "$u") || fail "lv2info $u"
    grep -q "Bundle: *file://$folder/veltrane.lv2/$" <<<"$info" || fail "$u is not the bundle in $folder: $(grep Bundle <<<"$info")"
    grep -q "Rumble high-pass 40 Hz" <<<"$info" || fail "lv2info $u shows no presets"
    # The DAW flavours' UI, from the bundle's own binary.
    if [ "${u%-mono}" != "$u" ] || [ "${u%-stereo}" != "$u" ]; then
      grep -q "Binary: *file://$folder/veltrane.lv2/veltrane_lv2_ui.so$" <<<"$info" ||
        fail "lv2info $u shows no UI from the bundle: $(grep -A3 UIs <<<"$info")"
    fi
    input=$work/in.wav
    [ "${u%-stereo}" != "$u" ] && input=$work/stereo.wav
    lv2apply -i "$input" -o "$work/lv2.wav" -c filter_type 0 -c freq 800 "$u" >/dev/null || fail "lv2apply $u"
  done
}
lv2_check /usr/lib/lv2

# Removed, nothing stays behind.
dpkg-query -L veltrane >"$work/files.txt"
apt_get remove veltrane
installed && fail "apt-get remove left veltrane installed"
while read -r path; do
  if [ -f "$path" ] || [ -L "$path" ]; then fail "apt-get remove left $path"; fi
done <"$work/files.txt"
for folder in /usr/lib/lv2/veltrane.lv2 /usr/lib/veltrane /usr/share/veltrane /usr/share/doc/veltrane; do
  [ ! -e "$folder" ] || fail "apt-get remove left $folder"
done
# dpkg keeps a removed package's record while it has a postrm (CPack's
# ldconfig call); purged, no trace of it is left.
apt_get purge veltrane
ours=0

# One user, without root: the tool under ~/.local, the bundle in ~/.lv2.
home=$work/home
cmake --preset user -B "$build" -DVELTRANE_LV2_INSTALL_DIR="$home/.lv2" >/dev/null
cmake --install "$build" --prefix "$home/.local" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install for one user"; }
same_files "the install for one user" \
  "$(echo "$expected" | sed 's|^lib/lv2/|.lv2/|; /^\.lv2/!s|^|.local/|' | LC_ALL=C sort)" "$(files_under "$home")"
module=$(module_of "$home/.local/bin/veltrane")
[ "$module" = "$home/.local/lib/veltrane/Veltrane.so" ] || fail "the tool under ~/.local runs $module"
(export HOME=$home && lv2_check "$home/.lv2")
# A package must not put files into one user's home.
if cpack --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1; then
  fail "cpack packed a build whose bundle goes to $home/.lv2"
fi
# The default folder again: ready to package.
cmake --preset user -B "$build" -UVELTRANE_LV2_INSTALL_DIR >/dev/null

echo "test-deb: $deb installed and removed; one user's install in ~/.local and ~/.lv2 found"
