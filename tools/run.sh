#!/bin/sh
# Starts Kestrova for a person: installs what is missing, builds the Win32
# program, its help file and its installer, prepares a Wine prefix of
# Kestrova's own (build/run-wine) with install.exe as a user would (home
# directory C:\kestr), and opens the main window on $DISPLAY. Without a display
# it runs under Xvfb, saves a screenshot once the window is up, says where it
# is, and ends the program.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

"$root/tools/setup.sh"

mkdir -p build
echo "Building kestrova.exe (build/win32)..."
cmake --preset win32 >build/win32.configure.log 2>&1 || { cat build/win32.configure.log; exit 1; }
cmake --build --preset win32-program -j "$(nproc)" >build/run.build.log 2>&1 ||
  { tail -n 40 build/run.build.log; exit 1; }

prefix="$root/build/run-wine"
export WINEPREFIX="$prefix" WINEARCH=win32 WINEDEBUG=-all
if [ ! -f "$prefix/.kestrova-ready" ]; then
  echo "Preparing the Wine prefix $prefix (once)..."
  # Without z: the Mole walks only drive C:, not the whole Linux file system.
  "$root/tools/wine-prefix.sh" "$prefix" --no-z
  touch "$prefix/.kestrova-ready"
fi
drive_c="$prefix/drive_c"
# Without z: wine finds programs only from inside drive C:.
cd "$drive_c"
# The installer runs on every start: it refreshes the program and its help in
# the home directory and never touches an existing history.
mkdir -p "$drive_c/setup"
cp "$root/build/win32/app/kestrova.exe" "$root/build/win32/kfind/kfind.exe" \
  "$root/build/win32/installer/install.exe" "$root/build/win32/help/onehelp.hlp" \
  "$root/build/win32/help/onehelp.html" "$drive_c/setup/"
wine 'C:\setup\install.exe' /S || { echo "install.exe failed" >&2; exit 1; }
home=$(sed -n 's/^homedir=//p' "$drive_c/windows/KESTROVA.INI" | tr -d '\r')
program_path="$home\\kestrova.exe"

set_managed() {
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d "$1" /f >/dev/null 2>&1
  wineserver -w
}

if [ -n "${DISPLAY:-}" ]; then
  # A window manager on the user's display places and decorates the windows.
  set_managed Y
  echo "Starting Kestrova on display $DISPLAY (home directory $home)."
  wine "$program_path"
  exit 0
fi

# No display: show it to Xvfb, take a picture, and end it.
set_managed N
work=$(mktemp -d)
Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp 9>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
tries=0
while [ ! -s "$work/display" ]; do
  tries=$((tries + 1))
  [ $tries -le 100 ] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
  sleep 0.1
done
export DISPLAY=":$(head -n 1 "$work/display")"
echo "No display: running Kestrova under Xvfb ($DISPLAY)."
wine "$program_path" &
program=$!

tries=0
until window=$(xdotool search --name '^Kestrova Picture History$' 2>/dev/null | head -n 1) &&
  [ -n "$window" ]; do
  tries=$((tries + 1))
  if [ $tries -gt 150 ] || ! kill -0 "$program" 2>/dev/null; then
    echo "The main window did not appear." >&2
    import -window root "$root/build/run-screenshot.png" 2>/dev/null &&
      echo "Screenshot of the screen: $root/build/run-screenshot.png" >&2
    exit 1
  fi
  sleep 0.2
done
sleep 1  # let the toolbar paint
screenshot="$root/build/run-screenshot.png"
import -window root "$screenshot"
echo "Kestrova's main window is up. Screenshot: $screenshot"

# Exit the way a user would (Ctrl+X), so the window geometry is saved.
xdotool windowfocus --sync "$window" key ctrl+x >/dev/null 2>&1 || true
tries=0
while kill -0 "$program" 2>/dev/null && [ $tries -lt 50 ]; do
  tries=$((tries + 1))
  sleep 0.2
done
if kill -0 "$program" 2>/dev/null; then
  echo "Kestrova did not end by itself; stopping it."
else
  echo "Kestrova has ended."
fi
