#!/bin/sh
# Builds everything and runs every test: the core natively (with
# AddressSanitizer and UndefinedBehaviorSanitizer, the Mole also under
# ThreadSanitizer), the same core as Win32 executables under Wine, the real
# kestrova.exe end to end under Xvfb, and a short fuzzing run.
# Installs what it needs first (Debian packages, as root).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${KESTROVA_JOBS:-$(nproc)}
export KESTROVA_JOBS="$jobs"

"$root/tools/setup.sh"
mkdir -p build

# Each build is a preset of CMakePresets.json.
configure() {
  cmake --preset "$1" >"build/$1.configure.log" 2>&1 || { cat "build/$1.configure.log"; exit 1; }
}
configure native
cmake --build --preset native -j "$jobs"
# The Mole and the threads it meets, under ThreadSanitizer.
configure tsan
cmake --build --preset tsan -j "$jobs"
configure win32
cmake --build --preset win32 -j "$jobs"

export KESTROVA_WINEPREFIX="$root/build/wine/prefix"
"$root/tools/wine-prefix.sh" "$KESTROVA_WINEPREFIX"
# The Win32 suites make windows: an X display of their own, there before the
# first wine process (whose desktop every later one shares).
. "$root/tools/xvfb.sh"
display_work=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-test-display.XXXXXX")
xvfb_pid=""
start_xvfb "$display_work"
# One persistent wineserver for the whole run keeps each wine start cheap.
WINEPREFIX="$KESTROVA_WINEPREFIX" wineserver -p >/dev/null 2>&1 &
trap 'WINEPREFIX="$KESTROVA_WINEPREFIX" wineserver -k >/dev/null 2>&1 || true
  kill "$xvfb_pid" 2>/dev/null || true; rm -rf "$display_work"' EXIT
# Wine's background services start with the first program and keep its
# output open: start them here, detached, so no test's output stays open.
WINEPREFIX="$KESTROVA_WINEPREFIX" WINEDEBUG=-all wine cmd /c exit </dev/null >/dev/null 2>&1 || true

status=0
# Each suite's results as JUnit XML, for the totals below.
for preset in native win32 tsan; do
  rm -f "$root/build/$preset.junit.xml"
  ctest --preset "$preset" -j "$jobs" --output-junit "$root/build/$preset.junit.xml" 2>&1 |
    tee "build/$preset.ctest.log" || true
done

passed=0
failed=0
# Checks that are whole scripts count as one test each.
run_check() {
  name=$1
  shift
  echo "== $name"
  if "$@"; then
    passed=$((passed + 1))
  else
    echo "== $name FAILED" >&2
    failed=$((failed + 1))
  fi
}
# The release archive from a clean clone, installed and started under Wine.
run_check release sh "$root/tests/release/release_test.sh" build/win32
# A bounded fuzzing run of the loader, one process per job; kept crash
# inputs are replayed first.
run_check fuzz sh "$root/tools/fuzz.sh" 60 "$jobs"

# ctest's own results: each <testcase> element is one test (but a disabled
# one); one with a <failure> failed, and one not run or skipped (<skipped>,
# also a GoogleTest skip inside it, which every suite reports through its
# SKIP_REGULAR_EXPRESSION) did not pass either: it is counted as failed and
# named. Text inside the elements is escaped, so a test's output cannot look
# like one.
matches() { grep -o "$1" "$2" | grep -c . || true; }
for preset in native win32 tsan; do
  xml="build/$preset.junit.xml"
  total=0
  [ -s "$xml" ] && total=$(($(matches '<testcase ' "$xml") - $(matches '<testcase [^>]*status="disabled"' "$xml")))
  if [ "$total" -le 0 ]; then
    echo "no test results in $xml" >&2
    status=1
    continue
  fi
  skipped=$(matches '<skipped[ />]' "$xml")
  if [ "$skipped" -gt 0 ]; then
    echo "$preset: $skipped test(s) skipped, counted as failed:" >&2
    tr '\n' ' ' <"$xml" | grep -o '<testcase name="[^"]*"[^>]*>[^<]*<skipped' |
      sed 's/<testcase name="\([^"]*\)".*/  \1/' >&2 || true
  fi
  bad=$(($(matches '<failure[ />]' "$xml") + skipped))
  passed=$((passed + total - bad))
  failed=$((failed + bad))
done
[ "$failed" -eq 0 ] || status=1
echo "$passed passed, $failed failed"
exit $status
