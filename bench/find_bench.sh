#!/bin/sh
# kfind against plocate on the same 1,000,000 paths, whole processes, in one
# run, with the figures of another kfind build beside them when one is given:
#   - a history of that many entries in the order they were recorded (not
#     resequenced), written with pattern_bench, whose names plocate-build
#     indexes too;
#   - natively: kfind NAME (exact) and kfind "*HOLIDAY*" (a substring, 1000
#     matches) against plocate's exact and substring queries, with the peak
#     resident set of each (GNU time) beside the history's size;
#   - under Wine: kfind.exe for the same queries, and an empty program for
#     Wine's own process start;
#   - with --keystroke, also the whole keystroke in the real Search dialog
#     under Wine (keystroke_e2e, several minutes).
# Needs build/release (native) and build/win32 built. KFIND_BASELINE names a
# native kfind to time beside (for example one built from an older commit),
# KFIND_BASELINE_EXE a kfind.exe.
#   sh bench/find_bench.sh [entries] [--keystroke]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
entries=${1:-1000000}
work=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-find-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
native="$root/build/release"
win32="$root/build/win32"

# The median wall time of a command run 9 times after one run not counted,
# in milliseconds with one decimal.
median_ms() {
  "$@" >/dev/null 2>&1 || true
  for run in 1 2 3 4 5 6 7 8 9; do
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    echo $(( (end - start) / 100000 ))
  done | sort -n | sed -n 5p | sed 's/\(.\)$/.\1/'
}

# The peak resident set of a command, in KB.
peak_kb() {
  /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1
}

echo "== a history of $entries entries in recording order, and plocate's index of the same paths"
"$native/bench/pattern_bench" "$entries" "$work" shuffled | head -1
plocate-build -p -l no "$work/names.txt" "$work/names.plocate"
home="$work/kestr"
history_kb=$(du -ck "$home"/compfile.* | tail -1 | cut -f1)
echo "history files: $history_kb KB"
name=K0500004

echo "== natively, whole process (median ms; peak KB)"
time_native() {
  label=$1
  shift
  printf '%-44s %8s ms  %8s KB\n' "$label" "$(median_ms "$@")" "$(peak_kb "$@")"
}
time_native "kfind $name (exact)" "$native/kfind/kfind" --home "$home" $name
time_native "plocate -b $name (exact)" plocate -d "$work/names.plocate" -b $name
time_native "kfind '*HOLIDAY*' (substring, 1000 lines)" "$native/kfind/kfind" --home "$home" '*HOLIDAY*'
time_native "plocate HOLIDAY (substring, 1000 lines)" plocate -d "$work/names.plocate" HOLIDAY
time_native "kfind '*ZQX*' (no match)" "$native/kfind/kfind" --home "$home" '*ZQX*'
time_native "plocate ZQX (no match)" plocate -d "$work/names.plocate" ZQX
if [ -n "${KFIND_BASELINE:-}" ]; then
  time_native "baseline kfind $name" "$KFIND_BASELINE" --home "$home" $name
  time_native "baseline kfind '*HOLIDAY*'" "$KFIND_BASELINE" --home "$home" '*HOLIDAY*'
  time_native "baseline kfind '*ZQX*'" "$KFIND_BASELINE" --home "$home" '*ZQX*'
fi

echo "== under Wine, whole process (median ms)"
wine_run() { sh "$root/tools/wine-run.sh" "$@"; }
winhome="Z:$(echo "$home" | tr / '\\')"
wine_run "$win32/kfind/kfind.exe" --help >/dev/null 2>&1 || true  # wineserver up
printf '%-44s %8s ms\n' "empty program (Wine's own start)" "$(median_ms wine_run "$win32/bench/empty_program.exe")"
printf '%-44s %8s ms\n' "kfind.exe $name (exact)" "$(median_ms wine_run "$win32/kfind/kfind.exe" --home "$winhome" $name)"
printf '%-44s %8s ms\n' "kfind.exe '*HOLIDAY*'" "$(median_ms wine_run "$win32/kfind/kfind.exe" --home "$winhome" '*HOLIDAY*')"
if [ -n "${KFIND_BASELINE_EXE:-}" ]; then
  printf '%-44s %8s ms\n' "baseline kfind.exe $name" "$(median_ms wine_run "$KFIND_BASELINE_EXE" --home "$winhome" $name)"
  printf '%-44s %8s ms\n' "baseline kfind.exe '*HOLIDAY*'" "$(median_ms wine_run "$KFIND_BASELINE_EXE" --home "$winhome" '*HOLIDAY*')"
fi

if [ "${2:-}" = "--keystroke" ]; then
  echo "== the whole keystroke in the real Search dialog under Wine (1,000,000 entries)"
  sh "$root/tests/e2e/run_e2e.sh" "$win32/bench/keystroke_e2e.exe" "$win32/app/kestrova.exe" \
    "$win32/tests/e2e/winhlp32.exe" "$win32/e2e-template-prefix" "$win32/e2e-artifacts"
fi
