#!/bin/sh
# The release package from a clean clone: tools/release.sh builds it in one
# command, the archive holds exactly the five files, and in a fresh Wine
# prefix install.exe from the archive installs kestrova.exe from the
# archive, which then starts without its "Init has failed" message.
#   release_test.sh WIN32_BUILD_DIR [--worktree]
# WIN32_BUILD_DIR supplies the test driver and the cached Wine prefix.
# --worktree packs the working tree (tracked and new files) instead of a
# clone of the last commit, for changes not committed yet.
set -eu
build=$(cd "$1" && pwd)
mode=${2:-clone}
. "$(dirname "$0")/lib.sh"

driver="$build/tests/release/release_driver.exe"
require_files "$driver"

src="$work/src"
if [ "$mode" = --worktree ]; then
  mkdir -p "$src"
  (cd "$root" && git ls-files -co --exclude-standard -z | xargs -0 tar cf - 2>/dev/null) | (cd "$src" && tar xf -)
  echo "NOTE packing the working tree, not a clone"
  # Until the top level adds the release folders, add them to the copy.
  if ! grep -q '^add_subdirectory(installer)' "$src/CMakeLists.txt"; then
    sed -i 's|^add_subdirectory(shell)$|add_subdirectory(shell)\nadd_subdirectory(help)\nadd_subdirectory(installer)|' "$src/CMakeLists.txt"
    echo "NOTE the top-level CMakeLists.txt lacks help/ and installer/: added to the copy"
  fi
else
  git clone -q "$root" "$src"
fi

if ! timeout 900 sh "$src/tools/release.sh" >"$work/release.log" 2>&1; then
  tail -n 30 "$work/release.log"
  fail "tools/release.sh failed"
  exit 1
fi
archive=$(tail -n 1 "$work/release.log")
version=$(head -n 1 "$src/installer/VERSION")
[ "$archive" = "release/kestrova-$version.zip" ] && [ -f "$src/$archive" ] && pass "tools/release.sh wrote $archive" ||
  fail "no archive (last line: $archive)"

listing=$(unzip -Z1 "$src/$archive" | grep -v '/$' | sort | tr '\n' ' ')
expected="kestrova-$version/INSTALL.txt kestrova-$version/install.exe kestrova-$version/kestrova.exe kestrova-$version/kfind.exe kestrova-$version/onehelp.hlp kestrova-$version/onehelp.html "
[ "$listing" = "$expected" ] && pass "the archive holds $expected" || fail "the archive holds $listing"

new_prefix release
unzip -q "$src/$archive" -d "$prefix/drive_c/unpacked"
stage_drivers "$prefix" "$driver"
if in_prefix "$prefix" 30 "C:\\unpacked\\kestrova-$version\\install.exe" /S 2>/dev/null; then
  pass "install.exe /S from the archive"
else
  fail "install.exe /S from the archive failed"
fi
cmp -s "$prefix/drive_c/unpacked/kestrova-$version/kestrova.exe" "$prefix/drive_c/kestr/kestrova.exe" &&
  pass "kestrova.exe installed in C:\\kestr" || fail "kestrova.exe is not in C:\\kestr"
cmp -s "$prefix/drive_c/unpacked/kestrova-$version/kfind.exe" "$prefix/drive_c/kestr/kfind.exe" &&
  pass "kfind.exe installed beside it" || fail "kfind.exe is not in C:\\kestr"
if in_prefix "$prefix" 60 'C:\driver\release_driver.exe' start-kestrova 'C:\kestr\kestrova.exe'; then
  pass "kestrova.exe from the archive starts after install.exe"
else
  fail "kestrova.exe from the archive does not start cleanly"
fi
exit $status
