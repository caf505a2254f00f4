#!/bin/sh
# Makes a 32-bit Wine prefix ready for Kestrova's tests and runs:
#   wine-prefix.sh DIR [--desktop WxH] [--no-z]
# Fonts are copied where Wine finds them, windows are unmanaged (no 2-second
# hides without a window manager); --desktop gives a virtual desktop of a
# known size; --no-z removes the drive that maps the whole Linux file system.
set -eu
prefix=$1
shift
desktop=""
noz=0
while [ $# -gt 0 ]; do
  case $1 in
    --desktop) desktop=$2; shift 2 ;;
    --no-z) noz=1; shift ;;
    *) echo "wine-prefix.sh: unknown option $1" >&2; exit 2 ;;
  esac
done

export WINEPREFIX="$prefix"
export WINEARCH=win32
export WINEDEBUG=-all
mkdir -p "$prefix"
if [ ! -f "$prefix/system.reg" ]; then
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w
fi
if [ -d /usr/share/fonts/truetype/wine ] || [ -d /usr/share/wine/fonts ]; then
  mkdir -p "$prefix/drive_c/windows/Fonts"
  for d in /usr/share/fonts/truetype/wine /usr/share/wine/fonts; do
    [ -d "$d" ] && cp -n "$d"/* "$prefix/drive_c/windows/Fonts/" 2>/dev/null || true
  done
fi
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
if [ -n "$desktop" ]; then
  wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d "$desktop" /f >/dev/null 2>&1
fi
wineserver -w
if [ "$noz" = 1 ]; then
  rm -f "$prefix/dosdevices/z:"
fi
