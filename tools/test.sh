#!/bin/sh
# Builds everything and runs every test: the core natively (with
# AddressSanitizer and UndefinedBehaviorSanitizer, the Mole also under
# ThreadSanitizer), the same core as Win32 executables under Wine, the real
# kestrova.exe end to end under Xvfb, and a short fuzzing run.
# Installs what it needs first (Debian packages, as root).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)

"$root/tools/setup.sh"
mkdir -p build

cmake -S . -B build/native -DKESTROVA_SANITIZE=ON >build/native.configure.log 2>&1 || {
  cat build/native.configure.log; exit 1; }
cmake --build build/native -j "$jobs"

# The Mole and the threads it meets, under ThreadSanitizer.
cmake -S . -B build/tsan -DKESTROVA_TSAN=ON >build/tsan.configure.log 2>&1 || {
  cat build/tsan.configure.log; exit 1; }
cmake --build build/tsan --target mole_tests reliability_tests -j "$jobs"

cmake -S . -B build/win32 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
  >build/win32.configure.log 2>&1 || { cat build/win32.configure.log; exit 1; }
cmake --build build/win32 -j "$jobs"

export KESTROVA_WINEPREFIX="$root/build/wine/prefix"
"$root/tools/wine-prefix.sh" "$KESTROVA_WINEPREFIX"
# One persistent wineserver for the whole run keeps each wine start cheap.
WINEPREFIX="$KESTROVA_WINEPREFIX" wineserver -p >/dev/null 2>&1 &
trap 'WINEPREFIX="$KESTROVA_WINEPREFIX" wineserver -k >/dev/null 2>&1 || true' EXIT
# Wine's background services start with the first program and keep its
# output open: start them here, detached, so no test's output stays open.
WINEPREFIX="$KESTROVA_WINEPREFIX" WINEDEBUG=-all wine cmd /c exit </dev/null >/dev/null 2>&1 || true

status=0
native_log=build/native.ctest.log
win32_log=build/win32.ctest.log
ctest --test-dir build/native --output-on-failure -j "$jobs" 2>&1 | tee "$native_log" || true
ctest --test-dir build/win32 --output-on-failure -j "$jobs" 2>&1 | tee "$win32_log" || true
tsan_log=build/tsan.ctest.log
ctest --test-dir build/tsan -R '^(MoleThreadTest|VerifyTest|VerifyBlocksTest|DriveScanTest|MoleConcurrencyTest|ConcurrencyTest)\.' \
  --output-on-failure -j "$jobs" 2>&1 | tee "$tsan_log" || true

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
# A bounded fuzzing run of the loader; kept crash inputs are replayed first.
run_check fuzz sh "$root/tools/fuzz.sh" 60

for log in "$native_log" "$win32_log" "$tsan_log"; do
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1 || true)
  if [ -z "$line" ]; then
    echo "no test summary in $log" >&2
    status=1
    continue
  fi
  total=$(echo "$line" | sed -E 's/.* out of ([0-9]+).*/\1/')
  bad=$(echo "$line" | sed -E 's/.*passed, ([0-9]+) tests failed.*/\1/')
  passed=$((passed + total - bad))
  failed=$((failed + bad))
done
[ "$failed" -eq 0 ] || status=1
echo "$passed passed, $failed failed"
exit $status
