#!/bin/sh
# Runs a Win32 program under Wine in the project's test prefix.
# ctest uses it as the cross-compiling emulator.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
export WINEPREFIX="${KESTROVA_WINEPREFIX:-$here/../build/wine/prefix}"
export WINEARCH=win32
export WINEDEBUG="${WINEDEBUG:--all}"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  "$here/wine-prefix.sh" "$WINEPREFIX" >&2
fi
exec wine "$@"
