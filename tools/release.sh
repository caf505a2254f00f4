#!/bin/sh
# Builds the release package in one command: sets the machine up (Debian
# packages, as root on first use), builds kestrova.exe, install.exe and
# onehelp.hlp with its page onehelp.html and kfind.exe in build/win32, and
# writes release/kestrova-<version>.zip with those five and INSTALL.txt.
# The version is the line in installer/VERSION.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${KESTROVA_JOBS:-$(nproc)}

"$root/tools/setup.sh"

version=$(head -n 1 installer/VERSION)
name="kestrova-$version"
mkdir -p build release
cmake --preset win32 >build/win32.configure.log 2>&1 || { cat build/win32.configure.log; exit 1; }
cmake --build --preset win32-program -j "$jobs"

stage="build/release-stage/$name"
rm -rf build/release-stage
mkdir -p "$stage"
cp build/win32/app/kestrova.exe build/win32/kfind/kfind.exe build/win32/installer/install.exe \
  build/win32/help/onehelp.hlp build/win32/help/onehelp.html installer/INSTALL.txt "$stage/"
archive="release/$name.zip"
rm -f "$archive"
(cd build/release-stage && zip -q -X -r "$root/$archive" "$name")
echo "$archive"
