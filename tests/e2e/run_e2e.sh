#!/bin/sh
# Runs one end-to-end test executable in a Wine prefix and an X display of
# its own:
#   run_e2e.sh TEST_EXE KESTROVA_EXE WINHLP32_EXE TEMPLATE_PREFIX ARTIFACTS [gtest options]
# The template prefix (1024 x 768 virtual desktop) is made once and copied per
# run; z: is removed so that the Mole walks only drive C:. Screenshots and the
# tests' home directories are copied to ARTIFACTS/<test name>.
set -eu
test_exe=$1 program=$2 viewer=$3 template=$4 artifacts=$5
shift 5
here=$(cd "$(dirname "$0")" && pwd)
tools="$here/../../tools"
name=$(basename "$test_exe" .exe)

mkdir -p "$(dirname "$template")" "$artifacts"
# One template for every test of the build, made by whichever run comes first.
flock "$template.lock" sh -c '
  if [ ! -f "$1/.ready" ]; then
    rm -rf "$1"
    "$2/wine-prefix.sh" "$1" --desktop 1024x768 >/dev/null 2>&1 &&
      [ -f "$1/system.reg" ] && touch "$1/.ready"
  fi' sh "$template" "$tools"

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-e2e-$name.XXXXXX")
prefix="$work/prefix"
cleanup() {
  WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true
  rm -rf "$artifacts/$name"
  mkdir -p "$artifacts/$name"
  for folder in artifacts homes; do
    [ -d "$prefix/drive_c/$folder" ] && cp -r "$prefix/drive_c/$folder" "$artifacts/$name/" || true
  done
  if command -v convert >/dev/null 2>&1 && [ -d "$artifacts/$name/artifacts" ]; then
    for bmp in "$artifacts/$name"/artifacts/*.bmp; do
      [ -f "$bmp" ] && convert "$bmp" "${bmp%.bmp}.png" 2>/dev/null && rm -f "$bmp"
    done
  fi
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

cp -a "$template" "$prefix"
rm -f "$prefix/dosdevices/z:"
cp "$program" "$prefix/drive_c/kestrova.exe"
cp "$viewer" "$prefix/drive_c/winhlp32.exe"
cp "$test_exe" "$prefix/drive_c/$name.exe"
# A test of kfind.exe itself names it here.
if [ -n "${KESTROVA_E2E_KFIND:-}" ]; then
  cp "$KESTROVA_E2E_KFIND" "$prefix/drive_c/kfind.exe"
fi

export WINEPREFIX="$prefix" WINEARCH=win32 WINEDEBUG=-all
# A test of another language (KESTROVA_E2E_LOCALE, such as ja_JP.UTF-8,
# under which Wine's ANSI code page is 932) runs in that locale, compiled
# from Debian's locales data into the run's own folder.
if [ -n "${KESTROVA_E2E_LOCALE:-}" ]; then
  mkdir -p "$work/locale"
  if ! localedef -i "${KESTROVA_E2E_LOCALE%%.*}" -f "${KESTROVA_E2E_LOCALE#*.}" \
      "$work/locale/$KESTROVA_E2E_LOCALE" >"$work/localedef.log" 2>&1 &&
      [ ! -d "$work/locale/$KESTROVA_E2E_LOCALE" ]; then
    echo "run_e2e: the locale $KESTROVA_E2E_LOCALE cannot be made (package locales)" >&2
    cat "$work/localedef.log" >&2
    exit 1
  fi
  export LOCPATH="$work/locale" LANG="$KESTROVA_E2E_LOCALE" LC_ALL="$KESTROVA_E2E_LOCALE"
fi
# A persistent wineserver keeps each wine start cheap.
wineserver -p >/dev/null 2>&1 &

# Without z: wine finds the program only from inside drive C:.
cd "$prefix/drive_c"
status=0
# An X server on a free display of its own, there for the run's first wine
# process, whose desktop every later one shares.
# The prefix's processes end before their display does.
"$tools/with-display.sh" sh -c 'status=0; timeout 540 wine "$@" || status=$?
  wineserver -k >/dev/null 2>&1 || true; exit $status' sh "./$name.exe" "$@" || status=$?
exit $status
