#!/bin/sh
# Runs the Win32 mole_tests under Wine in a prefix of its own, with the
# drives the tests expect: c: (the prefix's own), d: a fixed drive on an
# empty folder, e: a CD-ROM drive, f: a fixed drive holding a loop of
# symbolic links (which cannot be made from inside Wine), and no z:, so that
# the Mole's walk stays inside these folders.
#   run_wine_mole.sh EXE WORKDIR [gtest arguments...]
set -eu
exe=$1
work=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
tools=$here/../../tools

mkdir -p "$work"
work=$(cd "$work" && pwd)
export WINEPREFIX="$work/prefix"
export WINEARCH=win32
export WINEDEBUG="${WINEDEBUG:--all}"
# These suites make no window: their prefix's desktop stays off the X
# display the suites that do make windows share.
unset DISPLAY

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  "$tools/wine-prefix.sh" "$WINEPREFIX" --no-z >&2
fi
rm -f "$WINEPREFIX/dosdevices/z:"

rm -rf "$work/drive-d" "$work/drive-e" "$work/drive-f"
mkdir -p "$work/drive-d" "$work/drive-e" "$work/drive-f/LOOP/INNER"
: >"$work/drive-f/LOOP/looped.txt"
ln -s "$work/drive-f/LOOP" "$work/drive-f/LOOP/INNER/back1"
ln -s "$work/drive-f/LOOP" "$work/drive-f/LOOP/INNER/back2"
ln -sfn "$work/drive-d" "$WINEPREFIX/dosdevices/d:"
ln -sfn "$work/drive-e" "$WINEPREFIX/dosdevices/e:"
ln -sfn "$work/drive-f" "$WINEPREFIX/dosdevices/f:"
if ! grep -q '"e:"="cdrom"' "$WINEPREFIX/system.reg" 2>/dev/null; then
  (cd "$WINEPREFIX/drive_c" && wine reg add 'HKLM\Software\Wine\Drives' /v e: /d cdrom /f >/dev/null 2>&1)
  # The drive type is read when the wineserver starts again.
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
fi

cp "$exe" "$WINEPREFIX/drive_c/mole_tests.exe"
cd "$WINEPREFIX/drive_c"
status=0
wine mole_tests.exe "$@" || status=$?
wineserver -w 2>/dev/null || true
exit $status
