#!/bin/sh
# Builds the native tests with gcov counters, runs them, and prints line and
# branch coverage of platform/, database/ and mole/: a table per file and the
# totals, plus an annotated copy of every source in build/coverage/html/.
# The Win32 backend (platform/os_win32.cc) is not compiled natively, so it is
# not in these figures; it runs in the Win32 tests under Wine.
# Installs what it needs first (Debian packages, as root).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${KESTROVA_JOBS:-$(nproc)}
build=build/coverage

"$root/tools/setup.sh"
mkdir -p build

cmake --preset coverage >build/coverage.configure.log 2>&1 || {
  cat build/coverage.configure.log; exit 1; }
cmake --build --preset coverage -j "$jobs"

# Counters add up across runs: start from none.
find "$build" -name '*.gcda' -delete
status=0
ctest --test-dir "$build" -j "$jobs" --output-on-failure >build/coverage.ctest.log 2>&1 || status=1
grep -E 'tests passed, [0-9]+ tests failed' build/coverage.ctest.log || { tail -n 40 build/coverage.ctest.log; exit 1; }
[ "$status" -eq 0 ] || grep -A 1000 'The following tests FAILED' build/coverage.ctest.log >&2 || true

# gcov runs once; every report is drawn from its results. The branches that
# gcov adds for exceptions and for code it cannot reach are left out.
json=$build/coverage.json
gcovr --root . --object-directory "$build" -j "$jobs" \
  --filter 'platform/' --filter 'database/' --filter 'mole/' --exclude 'tests/' \
  --exclude-throw-branches --exclude-unreachable-branches \
  --json "$json" "$build"

rm -rf "$build/html"
mkdir -p "$build/html"
gcovr --add-tracefile "$json" --html-details "$build/html/index.html"
echo
echo "== Lines"
gcovr --add-tracefile "$json"
echo
echo "== Branches"
gcovr --add-tracefile "$json" --branches
for dir in platform database mole; do
  echo
  echo "== Total of $dir/"
  gcovr --add-tracefile "$json" --filter "$dir/" --print-summary --output /dev/null
done
echo
echo "== Total"
gcovr --add-tracefile "$json" --print-summary --output /dev/null
echo "(platform/os_win32.cc is not compiled natively and is not counted.)"
echo "Annotated sources: $build/html/index.html"
exit $status
