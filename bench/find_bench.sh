#!/bin/sh
# Finding by pattern and kfind at 1,000,000 entries, with plocate's time on
# the same names printed beside them in the same run:
#   - the match of a pattern over every name, natively (pattern_bench);
#   - kfind as a whole process, load included: natively and under Wine;
#   - plocate (database built from the same names with plocate-build) for a
#     substring query, as a whole process;
#   - with --keystroke, also the whole keystroke with a pattern in the real
#     Search dialog under Wine (keystroke_e2e, several minutes), and plocate
#     on that benchmark's names.
# Needs build/release (native) and build/win32 built.
#   sh bench/find_bench.sh [entries] [--keystroke]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
entries=${1:-1000000}
work=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-find-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
native="$root/build/release"
win32="$root/build/win32"

# The median wall time of a command run 7 times, in milliseconds.
median_ms() {
  for run in 1 2 3 4 5 6 7; do
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    echo $(( (end - start) / 1000000 ))
  done | sort -n | sed -n 4p
}

echo "== pattern match over $entries names (native)"
"$native/bench/pattern_bench" "$entries" "$work"
plocate-build -p -l no "$work/names.txt" "$work/names.plocate"
echo "plocate HOLIDAY (substring, 1000 matches), whole process: $(median_ms plocate -d "$work/names.plocate" HOLIDAY) ms"
echo "plocate ZQX (substring, no match), whole process:         $(median_ms plocate -d "$work/names.plocate" ZQX) ms"

echo "== kfind on $entries entries, whole process, load included"
name=K0500004
echo "kfind $name (exact), native:        $(median_ms "$native/kfind/kfind" --home "$work/kestr" $name) ms"
echo "kfind '*HOLIDAY*', native:           $(median_ms "$native/kfind/kfind" --home "$work/kestr" '*HOLIDAY*') ms"
winhome="Z:$(echo "$work/kestr" | tr / '\\')"
sh "$root/tools/wine-run.sh" "$win32/kfind/kfind.exe" --help >/dev/null  # wineserver up
echo "kfind.exe $name (exact), Wine:      $(median_ms sh "$root/tools/wine-run.sh" "$win32/kfind/kfind.exe" --home "$winhome" $name) ms"
echo "kfind.exe '*HOLIDAY*', Wine:         $(median_ms sh "$root/tools/wine-run.sh" "$win32/kfind/kfind.exe" --home "$winhome" '*HOLIDAY*') ms"
echo "plocate HOLIDAY on the same names:   $(median_ms plocate -d "$work/names.plocate" HOLIDAY) ms"

if [ "${2:-}" = "--keystroke" ]; then
  echo "== the whole keystroke in the real Search dialog under Wine (1,000,000 entries)"
  seq -f '/C/K%07g.JPG' 0 999999 >"$work/keystroke-names.txt"
  plocate-build -p -l no "$work/keystroke-names.txt" "$work/keystroke.plocate"
  sh "$root/tests/e2e/run_e2e.sh" "$win32/bench/keystroke_e2e.exe" "$win32/app/kestrova.exe" \
    "$win32/tests/e2e/winhlp32.exe" "$win32/e2e-template-prefix" "$win32/e2e-artifacts"
  echo "plocate ZQX on the same names (substring, no match), whole process: $(median_ms plocate -d "$work/keystroke.plocate" ZQX) ms"
  echo "plocate 00001 on the same names (substring), whole process:         $(median_ms plocate -d "$work/keystroke.plocate" 00001) ms"
fi
