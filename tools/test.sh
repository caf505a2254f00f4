#!/bin/sh
# Builds everything and runs every test: the core natively (with
# AddressSanitizer and UndefinedBehaviorSanitizer), the same core as Win32
# executables under Wine, and the real kestrova.exe end to end under Xvfb.
# Installs what it needs first (Debian packages, as root).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)

"$root/tools/setup.sh"

cmake -S . -B build/native -DKESTROVA_SANITIZE=ON >build/native.configure.log 2>&1 || {
  mkdir -p build; cat build/native.configure.log; exit 1; }
cmake --build build/native -j "$jobs"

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

passed=0
failed=0
for log in "$native_log" "$win32_log"; do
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
