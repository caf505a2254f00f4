#!/bin/sh
# The peak resident set of kestrova.exe while a driver runs it under Wine:
#   peak_memory.sh OUTDIR COMMAND [ARGS...]
# e.g. peak_memory.sh /tmp/peak sh tests/e2e/run_e2e.sh \
#        build/win32/bench/keystroke_e2e.exe build/win32/app/kestrova.exe \
#        build/win32/tests/e2e/winhlp32.exe build/win32/e2e-template-prefix /tmp/peak/art
# COMMAND runs with TMPDIR set to OUTDIR/tmp, so the Wine prefix that
# run_e2e.sh makes lies under it; only a process whose command line names
# kestrova.exe and whose WINEPREFIX lies there is watched, not another run's.
# Every 0.1 s the script reads VmHWM (the kernel's own high-water mark of the
# resident set) from /proc/PID/status; at the end it prints the largest, in
# kB, with the load average at the start and the end. COMMAND's output goes
# to OUTDIR/driver.out; the samples (time, VmHWM, VmRSS) to OUTDIR/samples.
set -eu
out=$1
shift
mkdir -p "$out/tmp"
out=$(cd "$out" && pwd)
scratch="$out/tmp"
: >"$out/samples"

echo "load at start: $(cut -d' ' -f1-3 /proc/loadavg)"
TMPDIR="$scratch" "$@" >"$out/driver.out" 2>&1 &
driver=$!

# The watched process: found once, then only its status file is read.
watched=""
peak=0
find_program() {
  for cmdline in $(grep -l -a 'kestrova\.exe' /proc/[0-9]*/cmdline 2>/dev/null); do
    dir=${cmdline%/cmdline}
    if tr '\0' '\n' <"$dir/environ" 2>/dev/null | grep -q "^WINEPREFIX=$scratch/"; then
      echo "${dir#/proc/}"
      return
    fi
  done
}
while kill -0 "$driver" 2>/dev/null; do
  if [ -z "$watched" ] || [ ! -r "/proc/$watched/status" ]; then
    found=$(find_program)
    if [ -n "$found" ] && [ "$found" != "$watched" ]; then
      watched=$found
      echo "watching $watched: $(tr '\0' ' ' <"/proc/$watched/cmdline" 2>/dev/null)" >>"$out/samples"
    fi
  fi
  if [ -n "$watched" ]; then
    status_text=$(cat "/proc/$watched/status" 2>/dev/null || true)
    hwm=$(echo "$status_text" | sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\) kB/\1/p')
    rss=$(echo "$status_text" | sed -n 's/^VmRSS:[[:space:]]*\([0-9]*\) kB/\1/p')
    if [ -n "$hwm" ]; then
      echo "$(date +%s.%N | cut -c1-14) $hwm $rss" >>"$out/samples"
      [ "$hwm" -gt "$peak" ] && peak=$hwm
    fi
  fi
  sleep 0.1
done
status=0
wait "$driver" || status=$?
echo "load at end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "driver exit status: $status"
echo "peak VmHWM of kestrova.exe: $peak kB"
exit $status
