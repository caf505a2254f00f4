#!/bin/sh
# install.exe /U end to end under Wine, in a fresh prefix with a history
# in a folder with blanks:
#   - before any install: no Uninstall button in the dialog, and /U /S
#     exits 9 without touching anything;
#   - /U /S removes exactly the installed files and KESTROVA.INI; every
#     history file and every file of the user's stays byte for byte; a
#     reinstall into the folder keeps them so and kestrova.exe starts on it;
#   - a file held open: /U /S exits 8 and its message names that file and
#     no other, KESTROVA.INI still names the folder, nothing else is lost;
#     once the file is closed, /U /S finishes;
#   - the dialog's Uninstall button and plain /U ask first: No keeps
#     everything, Yes removes;
#   - installed in place (into install.exe's own folder): /U /S leaves the
#     release's files and removes KESTROVA.INI;
#   - a locator that names a relative folder: /U /S exits 1 and removes
#     nothing.
#   uninstall_test.sh WIN32_BUILD_DIR   (kestrova.exe from $KESTROVA_EXE or
#                                        WIN32_BUILD_DIR/app/kestrova.exe)
set -eu
build=$(cd "$1" && pwd)
. "$(dirname "$0")/lib.sh"

program="${KESTROVA_EXE:-$build/app/kestrova.exe}"
release_driver="$build/tests/release/release_driver.exe"
uninstall_driver="$build/tests/release/uninstall_driver.exe"
require_files "$build/installer/install.exe" "$program" "$release_driver" "$uninstall_driver"
. "$(dirname "$0")/release_files.sh"

new_prefix uninstall
p=$prefix
stage_release "$p/drive_c/release"
stage_drivers "$p" "$release_driver" "$uninstall_driver"
locator="$p/drive_c/windows/KESTROVA.INI"
home_win='C:\My Files\Kestrova Home'
home="$p/drive_c/My Files/Kestrova Home"
setup='C:\release\install.exe'

run() { in_prefix "$p" 60 "$@"; }
driver() { run 'C:\driver\uninstall_driver.exe' "$@" | tr -d '\r'; }
# quietly ARGS...: install.exe's exit code; its message lands in $work/said.
quietly() {
  set +e
  run "$setup" "$@" 2>"$work/said"
  rc=$?
  set -e
  tr -d '\r' <"$work/said" >"$work/said.txt"
  echo $rc
}
# The sums of every file in the home folder that install.exe did not put there.
history_sums() {
  (cd "$home" && find . -type f | sort | while read -r f; do
    case " $installed_names " in *" ${f#./} "*) ;; *) sha256sum "$f" ;; esac
  done)
}
check_history_kept() {
  history_sums >"$work/now"
  if cmp -s "$work/kept" "$work/now"; then pass "$1: all $(wc -l <"$work/kept") history and user files byte for byte"; else
    fail "$1: the history or the user's files changed:"
    diff "$work/kept" "$work/now" || true
  fi
}
check_removed() {
  left=""
  for f in $installed_names; do [ ! -e "$home/$f" ] || left="$left $f"; done
  [ -z "$left" ] && pass "$1: the installed files are gone" || fail "$1: still there:$left"
  [ ! -e "$locator" ] && pass "$1: KESTROVA.INI is gone" || fail "$1: KESTROVA.INI is still there"
  [ -d "$home" ] && pass "$1: the home folder stays" || fail "$1: the home folder is gone"
}
check_installed() {
  bad=""
  for f in $installed_names; do cmp -s "$p/drive_c/release/$f" "$home/$f" || bad="$bad $f"; done
  [ -z "$bad" ] && pass "$1: every installed file is a copy" || fail "$1: not copied:$bad"
  tr -d '\r' <"$locator" 2>/dev/null | grep -qxF "homedir=$home_win" && pass "$1: KESTROVA.INI names the folder" ||
    fail "$1: KESTROVA.INI does not name $home_win"
}

# --- Nothing installed yet.
out=$(driver dialog "$setup" look)
echo "$out" | grep -qx 'UNINSTALL-BUTTON hidden' && pass "no Uninstall button before an install" ||
  fail "the dialog before an install: $out"
rc=$(quietly /U /S)
[ "$rc" = 9 ] && pass "/U /S with nothing installed exits 9: $(head -n 1 "$work/said.txt")" ||
  fail "/U /S with nothing installed: exit $rc"
[ ! -e "$locator" ] || fail "/U /S with nothing installed made KESTROVA.INI"

# --- Install, make a history, uninstall.
rc=$(quietly /S "$home_win")
[ "$rc" = 0 ] || fail "install.exe /S \"$home_win\": exit $rc"
check_installed "install"
run 'C:\driver\release_driver.exe' start-kestrova "$home_win\\kestrova.exe" >/dev/null &&
  pass "kestrova.exe starts and makes its history" || fail "kestrova.exe does not start from $home_win"
[ -f "$home/compfile.dat" ] && [ -f "$home/KESTR.INI" ] || fail "no history made in $home_win"
# The scratch files, and files of the user's that look like ours.
for f in drill.tmp compfile.tmp misfile.tmp; do head -c 500 /dev/urandom >"$home/$f"; done
for f in notes.txt kestrova.exe.bak onehelp.old "Copy of kestrova.exe"; do head -c 300 /dev/urandom >"$home/$f"; done
mkdir -p "$home/photos" && head -c 300 /dev/urandom >"$home/photos/kestrova.exe"
history_sums >"$work/kept"

out=$(driver dialog "$setup" no)
echo "$out" | sed 's/^/  dialog: /'
echo "$out" | grep -qx 'UNINSTALL-BUTTON visible' && pass "the dialog shows Uninstall once installed" ||
  fail "no Uninstall button once installed"
echo "$out" | grep -qF "QUESTION Remove Kestrova from $home_win?" && pass "Uninstall asks first, naming the folder" ||
  fail "Uninstall did not ask"
echo "$out" | grep -qx 'EXIT 6' || fail "after No the dialog did not end as cancelled"
check_installed "after No"

rc=$(quietly /U /S)
[ "$rc" = 0 ] && pass "/U /S: $(head -n 1 "$work/said.txt")" || fail "/U /S: exit $rc: $(cat "$work/said.txt")"
check_removed "/U /S"
check_history_kept "/U /S"

rc=$(quietly /S "$home_win")
[ "$rc" = 0 ] || fail "reinstall: exit $rc"
check_installed "reinstall"
check_history_kept "reinstall over the kept history"
run 'C:\driver\release_driver.exe' start-kestrova "$home_win\\kestrova.exe" >/dev/null &&
  pass "kestrova.exe starts again on the kept history" || fail "kestrova.exe does not start on the kept history"

# --- A file held open.
history_sums >"$work/kept"
out=$(driver hold "$home_win\\onehelp.hlp" "$setup" /U /S)
echo "$out" | sed 's/^/  held: /'
echo "$out" | grep -qx 'EXIT 8' && pass "/U /S with onehelp.hlp open exits 8" || fail "/U /S with a file open: $out"
echo "$out" | grep -qF "$home_win\\onehelp.hlp:" && pass "the message names $home_win\\onehelp.hlp" ||
  fail "the message does not name the open file"
others=$(echo "$out" | grep -F -e "\\kestrova.exe" -e "\\onehelp.html" || true)
[ -z "$others" ] || fail "the message names files that were removed: $others"
cmp -s "$p/drive_c/release/onehelp.hlp" "$home/onehelp.hlp" && pass "the open file is intact" ||
  fail "the open file changed"
tr -d '\r' <"$locator" 2>/dev/null | grep -qxF "homedir=$home_win" &&
  pass "KESTROVA.INI still names the folder after a partial uninstall" || fail "KESTROVA.INI was lost"
check_history_kept "partial uninstall"
rc=$(quietly /U /S)
[ "$rc" = 0 ] && pass "/U /S finishes once the file is closed" || fail "second /U /S: exit $rc: $(cat "$work/said.txt")"
check_removed "second /U /S"
check_history_kept "second /U /S"

# --- The dialog's Yes and the question of plain /U.
[ "$(quietly /S "$home_win")" = 0 ] || fail "install before the dialog"
out=$(driver dialog "$setup" yes)
echo "$out" | sed 's/^/  dialog: /'
echo "$out" | grep -qF "MESSAGE Kestrova is removed from $home_win." && echo "$out" | grep -qx 'EXIT 0' &&
  pass "Yes in the dialog uninstalls" || fail "Yes in the dialog did not uninstall"
check_removed "the dialog"
check_history_kept "the dialog"

[ "$(quietly /S "$home_win")" = 0 ] || fail "install before /U"
out=$(driver ask "$setup" no)
echo "$out" | grep -qF "QUESTION Remove Kestrova from $home_win?" && echo "$out" | grep -qx 'EXIT 6' &&
  pass "/U asks and No keeps it" || fail "/U with No: $out"
check_installed "after /U and No"
out=$(driver ask "$setup" yes)
echo "$out" | grep -qx 'EXIT 0' && pass "/U and Yes uninstalls" || fail "/U with Yes: $out"
check_removed "/U"
check_history_kept "/U"

# --- Installed in place: the release's own files stay.
rc=$(quietly /S 'C:\release')
[ "$rc" = 0 ] || fail "install in place: exit $rc"
rc=$(quietly /U /S)
missing=""
for f in $installed_names; do cmp -s "$p/drive_c/release/$f" "$(release_files | grep "^$f " | cut -d' ' -f2-)" || missing="$missing $f"; done
[ "$rc" = 0 ] && [ -z "$missing" ] && [ ! -e "$locator" ] &&
  pass "installed in place, /U /S keeps the release and removes KESTROVA.INI" ||
  fail "installed in place: exit $rc, lost:$missing"

# --- A locator edited by hand to a relative folder: nothing is removed.
stage_release "$p/drive_c/rel"
printf '[Kestrova]\r\nhomedir=rel\r\n' >"$locator"
rc=$(quietly /U /S)
lost=""
for f in $installed_names; do [ -f "$p/drive_c/rel/$f" ] || lost="$lost $f"; done
[ "$rc" = 1 ] && [ -z "$lost" ] && [ -f "$locator" ] &&
  pass "a locator naming a relative folder is refused (exit 1): $(head -n 1 "$work/said.txt")" ||
  fail "a relative folder in the locator: exit $rc, lost:$lost"
exit $status
