#!/usr/bin/env bash
# Makes the release package of the Windows module files with one command:
#
#   scripts/release.sh        -> build/release-package/Veltrane-<version>-win32.zip
#
# Cross-builds every module file (the windows preset, without tests:
# Veltrane.dll and VeltraneExact.dll) in
# build/release-windows, where the unstripped DLLs stay for debugging, and
# packs stripped copies with the install guide, the user's guide (one HTML
# file with the response picture inside), LICENSE, the notices of the
# statically linked runtimes and the CHANGELOG, then checks what the zip holds.
# Needs g++-mingw-w64-i686 (scripts/setup.sh installs it).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

version=$(sed -n 's/^project(Veltrane VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "release: no project version in CMakeLists.txt" >&2; exit 1; }
build=build/release-windows
package=build/release-package
name=Veltrane-$version-win32
stage=$package/$name
triplet=i686-w64-mingw32

cmake --preset windows -B "$build" -DVELTRANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"

# With the tests off, the module files are the only DLLs the build makes.
shopt -s nullglob
dlls=("$build"/bin/*.dll)
[ ${#dlls[@]} -gt 0 ] || { echo "release: no module file in $build/bin" >&2; exit 1; }
# Both modules ship: a package without one of them is not a release.
for needed in Veltrane.dll VeltraneExact.dll; do
  [ -f "$build/bin/$needed" ] || { echo "release: $needed was not built in $build/bin" >&2; exit 1; }
done

rm -rf "$stage" "$package/$name.zip"
mkdir -p "$stage"
for dll in "${dlls[@]}"; do
  out=$stage/$(basename "$dll")
  "$triplet-strip" --strip-all -o "$out" "$dll"
  sections=$("$triplet-objdump" -h "$out")
  if grep -q '\.debug' <<<"$sections"; then
    echo "release: $out still has debug sections" >&2; exit 1
  fi
  if ! grep -q '\.rsrc' <<<"$sections"; then
    echo "release: $out has no version resource" >&2; exit 1
  fi
  # The code (SSE2 only, the control-word work) is checked on the unstripped
  # file, whose symbols find the module's functions; stripping must keep what
  # a host relies on: the export `main` and the imports.
  exact=OFF
  [ "$(basename "$dll")" = VeltraneExact.dll ] && exact=ON
  cmake -DOBJDUMP="$triplet-objdump" -DDLL="$dll" -DEXACT=$exact -P tests/windows/check_dll_tables.cmake
  cmake -DOBJDUMP="$triplet-objdump" -DDLL="$out" -DSTRIPPED=ON -P tests/windows/check_dll_tables.cmake
  cmake -DDLL="$out" -DVERSION="$version" -P release/check_version_resource.cmake
done
# Text files with Windows line ends, for Notepad of every age.
crlf() { sed 's/$/\r/' "$1" > "$2"; }
sed "s/@VERSION@/$version/g" release/INSTALL.txt > "$stage/INSTALL.tmp"
crlf "$stage/INSTALL.tmp" "$stage/INSTALL.txt"
rm "$stage/INSTALL.tmp"
crlf LICENSE "$stage/LICENSE.txt"
crlf release/THIRD-PARTY-NOTICES.txt "$stage/THIRD-PARTY-NOTICES.txt"
crlf CHANGELOG.md "$stage/CHANGELOG.md"
grep -q "^## $version" CHANGELOG.md || { echo "release: CHANGELOG.md has no entry for $version" >&2; exit 1; }
# The user's guide: one HTML file that opens in any browser with nothing
# beside it, the response picture inside it as a data: URI.
guide=$(sed "s/@VERSION@/$version/g" release/USER-GUIDE.html.in)
{
  printf '%s' "${guide%%@RESPONSES_PNG@*}"
  base64 -w0 docs/responses.png
  printf '%s\n' "${guide#*@RESPONSES_PNG@}"
} > "$stage/USER-GUIDE.tmp"
crlf "$stage/USER-GUIDE.tmp" "$stage/USER-GUIDE.html"
rm "$stage/USER-GUIDE.tmp"

(cd "$package" && cmake -E tar cf "$name.zip" --format=zip "$name")

# What a user unpacks: the module files and these documents, nothing else; the
# guide whole, with the picture of docs/ inside it.
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
(cd "$unpacked" && cmake -E tar xf "$root/$package/$name.zip")
expected=$( (printf '%s\n' INSTALL.txt USER-GUIDE.html LICENSE.txt THIRD-PARTY-NOTICES.txt CHANGELOG.md
             for dll in "${dlls[@]}"; do basename "$dll"; done) | LC_ALL=C sort | paste -sd' ' -)
found=$(cd "$unpacked/$name" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | paste -sd' ' -)
[ "$found" = "$expected" ] || { echo "release: the zip holds '$found', not '$expected'" >&2; exit 1; }
shipped_guide=$unpacked/$name/USER-GUIDE.html
if grep -q '@[A-Z_][A-Z_]*@' "$shipped_guide" || ! grep -q "Veltrane $version: user's guide" "$shipped_guide" ||
   ! grep -q '</html>' "$shipped_guide"; then
  echo "release: USER-GUIDE.html in the zip is not the whole guide of $version" >&2; exit 1
fi
grep -o 'data:image/png;base64,[A-Za-z0-9+/=]*' "$shipped_guide" | sed 's/^data:image\/png;base64,//' |
  base64 -d | cmp -s - docs/responses.png ||
  { echo "release: USER-GUIDE.html in the zip does not carry docs/responses.png" >&2; exit 1; }
echo "release: wrote $package/$name.zip:"
(cd "$stage" && ls -l)
echo "release: unstripped module files for debugging: ${dlls[*]}"
