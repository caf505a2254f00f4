#!/bin/sh
# install.exe end to end under Wine, in fresh prefixes:
#   - refused folders and a release without its help file: non-zero exit,
#     no locator file, nothing created;
#   - the default install (/S): program and help copied byte for byte,
#     KESTROVA.INI names C:\kestr, and kestrova.exe then starts without its
#     "Init has failed" message and makes its history there;
#   - the dialog: it proposes C:\kestr, installs into a typed folder, and
#     proposes that folder when run again;
#   - a chosen folder with blanks, then install.exe run twice more over the
#     history kept there: every database, scratch and settings file stays
#     byte for byte the same.
#   install_test.sh WIN32_BUILD_DIR     (kestrova.exe from $KESTROVA_EXE or
#                                        WIN32_BUILD_DIR/app/kestrova.exe)
set -eu
build=$(cd "$1" && pwd)
. "$(dirname "$0")/lib.sh"

installer="$build/installer/install.exe"
help_file="$build/help/onehelp.hlp"
kfind_exe="$build/kfind/kfind.exe"
driver="$build/tests/release/release_driver.exe"
program="${KESTROVA_EXE:-$build/app/kestrova.exe}"
require_files "$installer" "$help_file" "$kfind_exe" "$driver"
real_program=1
if [ ! -f "$program" ]; then
  # Without the program the copies and the locator can still be checked.
  echo "SKIP start: no kestrova.exe at $program; a stand-in is installed instead"
  program="$driver"
  real_program=0
fi

. "$(dirname "$0")/release_files.sh"

# stage PREFIX: the unpacked release in C:\release, the driver in C:\driver.
stage() {
  stage_release "$1/drive_c/release"
  stage_drivers "$1" "$driver"
}

locator() { echo "$1/drive_c/windows/KESTROVA.INI"; }

# check_installed PREFIX UNIX_HOME WINDOWS_HOME
check_installed() {
  for f in $installed_names; do
    if cmp -s "$1/drive_c/release/$f" "$2/$f"; then pass "copied $f to $3"; else fail "$f is not a copy in $3"; fi
  done
  if tr -d '\r' <"$(locator "$1")" | grep -qxF "homedir=$3" && tr -d '\r' <"$(locator "$1")" | grep -qxF '[Kestrova]'; then
    pass "KESTROVA.INI names $3"
  else
    fail "KESTROVA.INI does not name $3: $(cat "$(locator "$1")" 2>/dev/null)"
  fi
  if ls "$2"/*.new >/dev/null 2>&1; then fail "temporary copies left in $3"; fi
}

# start_program PREFIX WINDOWS_HOME UNIX_HOME
start_program() {
  [ $real_program = 1 ] || return 0
  winhome=$2
  if in_prefix "$1" 60 'C:\driver\release_driver.exe' start-kestrova "$winhome\\kestrova.exe"; then
    pass "kestrova.exe starts from $winhome"
  else
    fail "kestrova.exe does not start cleanly from $winhome"
  fi
  if [ -f "$3/compfile.dat" ]; then pass "the history is made in $winhome"; else fail "no compfile.dat in $winhome"; fi
}

# --- Refusals, in a prefix that has never been installed to.
new_prefix refusals
p1=$prefix
stage "$p1"
long="C:\\$(printf 'x%.0s' $(seq 1 250))"
for row in "relative:kestr:1" "no drive:\\kestr:1" "wildcard:C:\\kes*tr:1" "too long:$long:1"; do
  what=${row%%:*}
  rest=${row#*:}
  code=${rest##*:}
  dir=${rest%:*}
  set +e
  in_prefix "$p1" 30 'C:\release\install.exe' /S "$dir" 2>/dev/null
  rc=$?
  set -e
  if [ "$rc" = "$code" ]; then pass "refused a $what folder (exit $rc)"; else fail "a $what folder: exit $rc, wanted $code"; fi
done
[ ! -e "$(locator "$p1")" ] || fail "a refused install wrote KESTROVA.INI"
[ ! -e "$p1/drive_c/kestr" ] || fail "a refused install made C:\\kestr"

mkdir -p "$p1/drive_c/incomplete"
cp "$installer" "$p1/drive_c/incomplete/install.exe"
cp "$program" "$p1/drive_c/incomplete/kestrova.exe"
set +e
in_prefix "$p1" 30 'C:\incomplete\install.exe' /S 'C:\incomplete-home' 2>/dev/null
rc=$?
set -e
if [ "$rc" = 2 ]; then pass "refused a release without onehelp.hlp (exit 2)"; else fail "release without onehelp.hlp: exit $rc"; fi
[ ! -e "$(locator "$p1")" ] && [ ! -e "$p1/drive_c/incomplete-home" ] || fail "an incomplete release left files behind"

touch "$p1/drive_c/a-file"
set +e
in_prefix "$p1" 30 'C:\release\install.exe' /S 'C:\a-file' 2>/dev/null
rc=$?
set -e
if [ "$rc" = 3 ]; then pass "refused a home that is a file (exit 3)"; else fail "home that is a file: exit $rc"; fi
[ ! -e "$(locator "$p1")" ] || fail "a failed install wrote KESTROVA.INI"

# --- The default install, then the program.
if in_prefix "$p1" 30 'C:\release\install.exe' /S 2>/dev/null; then pass "install.exe /S"; else fail "install.exe /S failed"; fi
check_installed "$p1" "$p1/drive_c/kestr" 'C:\kestr'
start_program "$p1" 'C:\kestr' "$p1/drive_c/kestr"

# --- The dialog, in a fresh prefix.
new_prefix dialog
p2=$prefix
stage "$p2"
out=$(in_prefix "$p2" 60 'C:\driver\release_driver.exe' install-dialog 'C:\release\install.exe' 'C:\Dialog Home' | tr -d '\r' || true)
echo "$out" | sed 's/^/  dialog: /'
echo "$out" | grep -qxF 'PROPOSED C:\kestr' && pass "the dialog proposes C:\\kestr" || fail "the dialog did not propose C:\\kestr"
echo "$out" | grep -q '^MESSAGE Kestrova is installed in C:\\Dialog Home' && echo "$out" | grep -qx 'EXIT 0' &&
  pass "the dialog installs into a typed folder" || fail "the dialog install failed"
check_installed "$p2" "$p2/drive_c/Dialog Home" 'C:\Dialog Home'
out=$(in_prefix "$p2" 60 'C:\driver\release_driver.exe' install-dialog 'C:\release\install.exe' 'C:\Dialog Home' | tr -d '\r' || true)
echo "$out" | grep -qxF 'PROPOSED C:\Dialog Home' && pass "run again, the dialog proposes the installed folder" ||
  fail "run again, the dialog did not propose C:\\Dialog Home"

# --- A chosen folder with blanks, a history in it, and two more runs.
home_win='C:\My Files\Kestrova History'
home_unix="$p2/drive_c/My Files/Kestrova History"
if in_prefix "$p2" 30 'C:\release\install.exe' /S "$home_win" 2>/dev/null; then pass "install.exe /S \"$home_win\""; else fail "install into $home_win failed"; fi
check_installed "$p2" "$home_unix" "$home_win"
start_program "$p2" "$home_win" "$home_unix"
# Make the history worth keeping: every database and scratch file, with
# content that no install could produce.
for f in compfile.dat compfile.idx compfile.ext compfile.dir compfile.mis compfile.tmp misfile.tmp compfile.rsq drill.tmp KESTR.INI; do
  head -c 777 /dev/urandom >>"$home_unix/$f"
done
(cd "$home_unix" && find . -type f ! -name kestrova.exe ! -name 'onehelp.*' | sort | xargs sha256sum) >"$work/before"
in_prefix "$p2" 30 'C:\release\install.exe' /S 2>/dev/null || fail "install.exe /S over the history failed"
in_prefix "$p2" 30 'C:\release\install.exe' /S "$home_win\\" 2>/dev/null || fail "install.exe /S \"$home_win\\\" over the history failed"
(cd "$home_unix" && find . -type f ! -name kestrova.exe ! -name 'onehelp.*' | sort | xargs sha256sum) >"$work/after"
if cmp -s "$work/before" "$work/after"; then
  pass "two more installs leave all $(wc -l <"$work/before") history files byte for byte unchanged"
else
  fail "the history changed:"
  diff "$work/before" "$work/after" || true
fi
check_installed "$p2" "$home_unix" "$home_win"
exit $status
