#!/bin/sh
# Runs drive_scan_bench natively and under Wine over one tree, and times
# `find` in the same run over what the Mole walks there (natively the tree's
# drive, under Wine drive_c as well), the median of three after a warm-up:
#   drive_scan_bench.sh NATIVE_BENCH WIN32_BENCH_EXE WORKDIR [FILES]
# The drive E: the benchmark records some entries on is an empty folder,
# natively mapped as a CD-ROM drive, under Wine typed cdrom.
set -eu
native=$1 win32=$2 work=$3 files=${4:-100000}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"
work=$(cd "$work" && pwd)
tree="$work/drive-d"
other="$work/drive-e"
mkdir -p "$tree" "$other"

# The tree, made once per size with the layout the benchmark expects.
if [ ! -f "$tree/.files-$files" ]; then
  rm -rf "$tree/TREE"
  python3 - "$tree/TREE" "$files" <<'PY'
import os, sys
root, files = sys.argv[1], int(sys.argv[2])
for f in range(files):
    folder = os.path.join(root, "D%05d" % (f // 100))
    if f % 100 == 0:
        os.makedirs(folder, exist_ok=True)
    open(os.path.join(folder, "F%07d.DAT" % f), "wb").close()
PY
  touch "$tree/.files-$files"
fi

seconds() { python3 -c 'import time; print("%.3f" % time.monotonic())'; }
# The median of three timed `find`s over the folders given, after one untimed.
time_find() {
  find "$@" -type f | wc -l >/dev/null
  for round in 1 2 3; do
    start=$(seconds)
    find "$@" -type f | wc -l >/dev/null
    end=$(seconds)
    python3 -c "print('%.3f' % ($end - $start))"
  done | sort -n | sed -n 2p
}

find_s=$(time_find "$tree")
echo "find_seconds=$find_s"

echo "== native"
"$native" "$files" "$tree" "$other" | tee "$work/native.out" || echo "native benchmark FAILED"

if [ -n "$win32" ] && [ -f "$win32" ]; then
  export WINEPREFIX="$work/prefix" WINEARCH=win32 WINEDEBUG=-all
  [ -f "$WINEPREFIX/system.reg" ] || "$here/../tools/wine-prefix.sh" "$WINEPREFIX" --no-z >&2
  rm -f "$WINEPREFIX/dosdevices/z:"
  ln -sfn "$tree" "$WINEPREFIX/dosdevices/d:"
  ln -sfn "$other" "$WINEPREFIX/dosdevices/e:"
  wine reg add 'HKLM\Software\Wine\Drives' /v e: /d cdrom /f >/dev/null 2>&1
  wineserver -k || true
  cp "$win32" "$WINEPREFIX/drive_c/drive_scan_bench.exe"
  wine_find_s=$(time_find "$WINEPREFIX/drive_c" "$tree")
  echo "wine_find_seconds=$wine_find_s (drive_c and the tree)"
  echo "== wine"
  (cd "$WINEPREFIX/drive_c" && wine drive_scan_bench.exe "$files") | tr -d '\r' | tee "$work/wine.out" ||
    echo "Wine benchmark FAILED"
  wineserver -w || true
fi

ratio() {
  value=$(sed -n "s/^$2=\([0-9.]*\).*/\1/p" "$1" | head -n 1)
  [ -n "$value" ] && python3 -c "print('%s: %s / find = %.1f' % ('$3', '$value', $value / max($find_s, 0.001)))"
}
# The aim: the Mole's whole run against the bare walk of the same tree.
walk_ratio() {
  mole=$(sed -n "s/^mole_seconds=\([0-9.]*\).*/\1/p" "$1" | head -n 1)
  walk=$(sed -n "s/^bare_walk_seconds=\([0-9.]*\).*/\1/p" "$1" | head -n 1)
  [ -n "$mole" ] && [ -n "$walk" ] && python3 -c "print('%s: Mole %s s / bare walk %s s = %.2fx' % ('$2', '$mole', '$walk', $mole / max($walk, 0.001)))"
}
walk_ratio "$work/native.out" native
[ -f "$work/wine.out" ] && walk_ratio "$work/wine.out" Wine
ratio "$work/native.out" mole_seconds "native Mole"
ratio "$work/native.out" bare_walk_seconds "native bare walk"
[ -f "$work/wine.out" ] && find_s=$wine_find_s && ratio "$work/wine.out" mole_seconds "Wine Mole"
[ -f "$work/wine.out" ] && ratio "$work/wine.out" bare_walk_seconds "Wine bare walk"
exit 0
