# Shared pieces of the release test scripts (sourced): a private X display,
# Wine prefixes copied from one cached base prefix, and clean-up of both.
# Callers set $build (the Win32 build tree) before sourcing.
root=$(cd "$(dirname "$0")/../.." && pwd)
artifacts="$root/build/release-artifacts"
work=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-release.XXXXXX")
status=0
xvfb_pid=""
prefixes=""

pass() { echo "PASS $*"; }
fail() {
  echo "FAIL $*"
  status=1
}

cleanup() {
  for p in $prefixes; do
    WINEPREFIX="$p" wineserver -k >/dev/null 2>&1 || true
  done
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# require_files FILE...: ends the script, naming the first one missing.
require_files() {
  for f in "$@"; do
    [ -f "$f" ] || { echo "missing $f" >&2; exit 1; }
  done
}

# stage_drivers PREFIX FILE...: the test's driver programs in C:\driver.
stage_drivers() {
  mkdir -p "$1/drive_c/driver"
  d=$1
  shift
  cp "$@" "$d/drive_c/driver/"
}

# Starts Xvfb on a free display of its own choosing.
start_display() {
  Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp 5>"$work/display" >/dev/null 2>&1 &
  xvfb_pid=$!
  i=0
  while [ ! -s "$work/display" ] && [ $i -lt 100 ]; do
    sleep 0.1
    i=$((i + 1))
  done
  [ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
  DISPLAY=":$(head -n 1 "$work/display")"
  export DISPLAY
}

# The base prefix is made once per build tree (a lock keeps parallel
# scripts from making it twice); every test copies it.
base_prefix() {
  base="$build/release-wine/base"
  mkdir -p "$build/release-wine"
  (
    flock 9
    if [ ! -f "$base/.ready" ]; then
      rm -rf "$base"
      timeout 120 sh "$root/tools/wine-prefix.sh" "$base" --desktop 1024x768 >/dev/null 2>&1
      WINEPREFIX="$base" wineserver -k >/dev/null 2>&1 || true
      touch "$base/.ready"
    fi
  ) 9>"$build/release-wine/lock"
  [ -f "$base/.ready" ] || { echo "could not make the Wine prefix" >&2; exit 1; }
}

# new_prefix NAME: a fresh prefix without the drive that maps the whole
# Linux file system (Kestrova's Mole walks every fixed drive).
new_prefix() {
  prefix="$work/$1"
  cp -a "$base" "$prefix"
  rm -f "$prefix/dosdevices/z:"
  prefixes="$prefixes $prefix"
}

# in_prefix PREFIX SECONDS COMMAND...: runs a Windows program from C:\.
in_prefix() {
  p=$1
  limit=$2
  shift 2
  (cd "$p/drive_c" && WINEPREFIX="$p" WINEARCH=win32 WINEDEBUG=-all timeout "$limit" wine "$@")
}

base_prefix
start_display
