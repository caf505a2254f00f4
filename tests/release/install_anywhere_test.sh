#!/bin/sh
# install.exe wherever a user puts Kestrova, end to end under Wine, in one
# fresh prefix:
#   - a release with read-only files (as copied from a CD): the installed
#     files are written without the attribute; an upgrade over read-only
#     installed files, a read-only leftover copy and a read-only
#     KESTROVA.INI succeeds; /U /S over
#     read-only files and a read-only KESTROVA.INI removes them, and the
#     user's read-only files and the history stay as they were;
#   - a read-only release at the root of a drive of its own (a CD):
#     installed writable, and uninstalled by its install.exe;
#   - the release folder under a drive letter mapped onto it: an install
#     there is in place, and /U /S keeps the release;
#   - a copy that fails (a file of the release locked): an upgrade leaves
#     the home byte for byte as it was, a fresh install leaves no folder and
#     no file, and KESTROVA.INI is unchanged; nor does an install that
#     cannot write KESTROVA.INI leave anything;
#   - the drive root C:\ as home: KESTROVA.INI names "C:\", kestrova.exe
#     starts there, and /U /S run from the release folder or from another
#     one (with KESTROVA.INI naming "C:", as older installs wrote it)
#     removes the program files alone (the history, KESTR.INI and every
#     other file of C:\ stay byte for byte);
#   - the longest accepted home installs; one character more is refused
#     with a message that names the limit, and nothing is made.
#   install_anywhere_test.sh WIN32_BUILD_DIR   (kestrova.exe from
#                                   $KESTROVA_EXE or WIN32_BUILD_DIR/app)
set -eu
build=$(cd "$1" && pwd)
. "$(dirname "$0")/lib.sh"

program="${KESTROVA_EXE:-$build/app/kestrova.exe}"
release_driver="$build/tests/release/release_driver.exe"
uninstall_driver="$build/tests/release/uninstall_driver.exe"
require_files "$build/installer/install.exe" "$program" "$release_driver" "$uninstall_driver"
. "$(dirname "$0")/release_files.sh"

new_prefix anywhere
p=$prefix
release="$p/drive_c/release"
stage_release "$release"
stage_drivers "$p" "$release_driver" "$uninstall_driver"
locator="$p/drive_c/windows/KESTROVA.INI"
setup='C:\release\install.exe'

# quietly FOLDER ARGS...: install.exe run with FOLDER (under C:\) as its
# working directory; echoes its exit code, its message lands in $work/said.txt.
quietly() {
  from="$p/drive_c/$1"
  shift
  set +e
  (cd "$from" && WINEPREFIX="$p" WINEARCH=win32 WINEDEBUG=-all timeout 60 wine "$setup" "$@") 2>"$work/said"
  rc=$?
  set -e
  tr -d '\r' <"$work/said" >"$work/said.txt"
  echo $rc
}
locked() { in_prefix "$p" 60 'C:\driver\uninstall_driver.exe' lock "$@" | tr -d '\r'; }

# Wine shows a file without any write permission as read-only.
read_only() { chmod a-w "$@"; }
is_read_only() { [ $((0$(stat -c %a "$1") & 0222)) = 0 ]; }
# state DIR: name, permissions and sum of every file under DIR.
state() {
  (cd "$1" && find . -type f | sort | while read -r f; do
    echo "$(stat -c %a "$f") $(sha256sum "$f")"
  done)
}
# others DIR: the same for the files of DIR itself that install.exe does
# not put there (nor its fresh copies).
others() {
  (cd "$1" && find . -maxdepth 1 -type f | sort | while read -r f; do
    name=${f#./}
    case " $installed_names " in *" ${name%.new} "*) ;; *) echo "$(stat -c %a "$f") $(sha256sum "$f")" ;; esac
  done)
}
same_as() {
  if cmp -s "$1" "$2"; then pass "$3"; else
    fail "$3:"
    diff "$1" "$2" || true
  fi
}
names_home() { tr -d '\r' <"$locator" 2>/dev/null | grep -qxF "homedir=$1"; }
# installed_from UNIX_HOME WHAT [RELEASE]: every installed file a writable
# copy of the release's.
installed_from() {
  bad=""
  for f in $installed_names; do
    if ! cmp -s "${3:-$release}/$f" "$1/$f"; then bad="$bad $f (not a copy)"; elif is_read_only "$1/$f"; then bad="$bad $f (read-only)"; fi
  done
  [ -z "$bad" ] && pass "$2: every installed file is a writable copy" || fail "$2:$bad"
  left=$(ls "$1"/*.new 2>/dev/null || true)
  [ -z "$left" ] || fail "$2: fresh copies left: $left"
}
change_release() {
  chmod u+w "$release"/*
  for f in $installed_names; do head -c 64 /dev/urandom >>"$release/$f"; done
  read_only "$release"/*
}

# --- A read-only release, installed, upgraded and uninstalled.
home_win='C:\Read Only Home'
home="$p/drive_c/Read Only Home"
read_only "$release"/*
rc=$(quietly . /S "$home_win")
[ "$rc" = 0 ] && pass "install.exe /S from a read-only release" || fail "install from a read-only release: exit $rc: $(cat "$work/said.txt")"
installed_from "$home" "install from a read-only release"

change_release
read_only "$home"/* "$locator"
cp "$release/kfind.exe" "$home/kfind.exe.new" && read_only "$home/kfind.exe.new"
for f in compfile.dat compfile.idx KESTR.INI notes.txt; do head -c 300 /dev/urandom >"$home/$f"; done
read_only "$home/compfile.dat" "$home/KESTR.INI" "$home/notes.txt"
others "$home" >"$work/kept"
rc=$(quietly . /S "$home_win")
[ "$rc" = 0 ] && pass "upgrade over read-only installed files and a read-only leftover copy" ||
  fail "upgrade over read-only files: exit $rc: $(cat "$work/said.txt")"
installed_from "$home" "upgrade over read-only files"
names_home "$home_win" && ! is_read_only "$locator" && pass "the upgrade rewrites a read-only KESTROVA.INI" ||
  fail "after the upgrade KESTROVA.INI is read-only or does not name $home_win"
others "$home" >"$work/now"
same_as "$work/kept" "$work/now" "the upgrade leaves the history and the user's read-only files as they were"

# --- A copy that fails: the home and the locator stay as they were.
change_release
state "$home" >"$work/home-before"
cp "$locator" "$work/locator-before"
out=$(locked 'C:\release\onehelp.html' "$setup" /S "$home_win")
printf '%s\n' "$out" | sed 's/^/  locked: /'
printf '%s\n' "$out" | grep -qx 'EXIT 4' && printf '%s\n' "$out" | grep -qF 'onehelp.html' &&
  pass "an upgrade whose copy fails exits 4 and names the file" || fail "an upgrade whose copy fails: $out"
state "$home" >"$work/home-after"
same_as "$work/home-before" "$work/home-after" "the failed upgrade leaves every file of the home as it was"
cmp -s "$work/locator-before" "$locator" || fail "the failed upgrade changed KESTROVA.INI"

# A running Kestrova holds its program: the upgrade is refused before any
# file changes.
out=$(in_prefix "$p" 60 'C:\driver\uninstall_driver.exe' hold "$home_win\\kestrova.exe" "$setup" /S "$home_win" | tr -d '\r')
printf '%s\n' "$out" | sed 's/^/  held: /'
printf '%s\n' "$out" | grep -qx 'EXIT 4' && printf '%s\n' "$out" | grep -qF "$home_win\\kestrova.exe" &&
  pass "an upgrade with kestrova.exe in use exits 4 and names it" || fail "an upgrade with kestrova.exe in use: $out"
state "$home" >"$work/home-after"
same_as "$work/home-before" "$work/home-after" "the upgrade refused for kestrova.exe in use leaves the home as it was"

out=$(locked 'C:\release\onehelp.html' "$setup" /S 'C:\Fresh\Deep Home')
printf '%s\n' "$out" | grep -qx 'EXIT 4' && pass "a fresh install whose copy fails exits 4" || fail "a fresh install whose copy fails: $out"
if [ -e "$p/drive_c/Fresh" ]; then
  fail "the failed install left: $(cd "$p/drive_c" && find Fresh | tr '\n' ' ')"
else
  pass "the failed install takes back its folders and files"
fi
cmp -s "$work/locator-before" "$locator" && pass "the failed installs leave KESTROVA.INI byte for byte" ||
  fail "a failed install changed KESTROVA.INI"

# --- Uninstalling read-only files and a read-only locator.
read_only "$home"/kestrova.exe "$home"/kfind.exe "$home"/onehelp.hlp "$home"/onehelp.html "$locator"
cp "$release/onehelp.hlp" "$home/onehelp.hlp.new" && read_only "$home/onehelp.hlp.new"
rc=$(quietly . /U /S)
[ "$rc" = 0 ] && pass "/U /S over read-only files: $(head -n 1 "$work/said.txt")" ||
  fail "/U /S over read-only files: exit $rc: $(cat "$work/said.txt")"
left=$(cd "$home" && ls $installed_names onehelp.hlp.new 2>/dev/null | tr '\n' ' ' || true)
[ -z "$left" ] && pass "/U /S removes the read-only installed files" || fail "/U /S left $left"
[ ! -e "$locator" ] && pass "/U /S removes a read-only KESTROVA.INI" || fail "/U /S left KESTROVA.INI"
others "$home" >"$work/now"
same_as "$work/kept" "$work/now" "/U /S leaves the history and the user's read-only files as they were"

# --- A release at the root of a drive of its own, read-only as on a CD.
cd_root="$work/cd"
stage_release "$cd_root"
read_only "$cd_root"/*
ln -sfn "$cd_root" "$p/dosdevices/d:"
setup='D:\install.exe'
rc=$(quietly . /S 'C:\From CD')
[ "$rc" = 0 ] && pass "install.exe /S from the root of a read-only drive" ||
  fail "install from the root of a read-only drive: exit $rc: $(cat "$work/said.txt")"
installed_from "$p/drive_c/From CD" "install from the root of a read-only drive" "$cd_root"
rc=$(quietly . /U /S)
left=$(cd "$p/drive_c/From CD" && ls $installed_names 2>/dev/null | tr '\n' ' ' || true)
[ "$rc" = 0 ] && [ -z "$left" ] && [ ! -e "$locator" ] &&
  pass "/U /S from the root of a read-only drive removes the program and KESTROVA.INI" ||
  fail "/U /S from the root of a read-only drive: exit $rc, left $left: $(cat "$work/said.txt")"
rm "$p/dosdevices/d:"
setup='C:\release\install.exe'

# --- The release folder under another name (a drive letter mapped onto
# it): installing there is installing in place, and uninstalling keeps the
# release.
chmod -R u+w "$release"
stage_release "$release"
state "$release" >"$work/release-kept"
ln -sfn "$release" "$p/dosdevices/e:"
rc=$(quietly . /S 'E:\')
[ "$rc" = 0 ] && names_home 'E:\' && pass "install.exe /S E:\\, the release folder under a drive letter" ||
  fail "install into the release folder under a drive letter: exit $rc: $(cat "$work/said.txt")"
rc=$(quietly . /U /S)
state "$release" >"$work/release-now"
[ "$rc" = 0 ] && [ ! -e "$locator" ] && cmp -s "$work/release-kept" "$work/release-now" &&
  pass "/U /S keeps the release reached through E:\\ and removes KESTROVA.INI" ||
  fail "/U /S of the release reached through E:\\: exit $rc: $(cat "$work/said.txt")"
rm "$p/dosdevices/e:"

# --- A locator that cannot be written: the copied files are taken back too.
chmod u+w "$locator" 2>/dev/null || true
rm -f "$locator"  # whatever the rounds above left
mkdir "$locator"
rc=$(quietly . /S 'C:\Fresh\Deep Home')
[ "$rc" = 5 ] && pass "KESTROVA.INI that cannot be written: exit 5: $(head -n 1 "$work/said.txt")" ||
  fail "KESTROVA.INI that cannot be written: exit $rc: $(cat "$work/said.txt")"
[ ! -e "$p/drive_c/Fresh" ] && pass "the install that could not write KESTROVA.INI takes back its files" ||
  fail "the install that could not write KESTROVA.INI left: $(cd "$p/drive_c" && find Fresh | tr '\n' ' ')"
rmdir "$locator"

# --- The drive root as home, uninstalled from the release folder and from another one.
chmod -R u+w "$release"
stage_release "$release"
for from in release windows; do
  what="/U /S run from the $from folder"
  rc=$(quietly . /S 'C:\')
  [ "$rc" = 0 ] || fail "install.exe /S C:\\: exit $rc: $(cat "$work/said.txt")"
  installed_from "$p/drive_c" "install into C:\\"
  names_home 'C:\' && pass "KESTROVA.INI names C:\\" || fail "KESTROVA.INI names $(grep homedir "$locator" 2>/dev/null)"
  if [ "$from" = release ]; then
    in_prefix "$p" 60 'C:\driver\release_driver.exe' start-kestrova 'C:\kestrova.exe' >/dev/null &&
      pass "kestrova.exe starts with its home in C:\\" || fail "kestrova.exe does not start from C:\\"
    [ -f "$p/drive_c/compfile.dat" ] && [ -f "$p/drive_c/KESTR.INI" ] || fail "no history made in C:\\"
    for f in compfile.dat compfile.dir KESTR.INI; do head -c 200 /dev/urandom >>"$p/drive_c/$f"; done
  fi
  if [ "$from" = windows ]; then
    # As an older install.exe wrote it: the bare drive, which Kestrova reads
    # as the root too.
    printf '[Kestrova]\r\nhomedir=C:\r\n' >"$locator"
    what="$what with KESTROVA.INI naming C:"
  fi
  others "$p/drive_c" >"$work/root-kept"
  state "$release" >"$work/release-kept"
  rc=$(quietly "$from" /U /S)
  [ "$rc" = 0 ] || fail "$what: exit $rc: $(cat "$work/said.txt")"
  left=$(cd "$p/drive_c" && ls $installed_names 2>/dev/null | tr '\n' ' ' || true)
  [ -z "$left" ] && [ ! -e "$locator" ] && pass "$what removes the program from C:\\ and KESTROVA.INI" ||
    fail "$what left: $left $([ -e "$locator" ] && echo KESTROVA.INI)"
  others "$p/drive_c" >"$work/root-now"
  same_as "$work/root-kept" "$work/root-now" "$what keeps the history, KESTR.INI and every other file of C:\\"
  state "$release" >"$work/release-now"
  cmp -s "$work/release-kept" "$work/release-now" || fail "$what changed the release"
done

# --- The longest home, and one character more.
longest="C:\\$(printf 'a%.0s' $(seq 1 100))\\$(printf 'b%.0s' $(seq 1 100))\\$(printf 'c%.0s' $(seq 1 37))"
unix_longest="$p/drive_c/$(printf '%s' "${longest#C:\\}" | tr '\\' /)"
rc=$(quietly . /S "$longest")
[ "$rc" = 0 ] && pass "a home of ${#longest} characters installs" || fail "a home of ${#longest} characters: exit $rc: $(cat "$work/said.txt")"
installed_from "$unix_longest" "the longest home"
names_home "$longest" && pass "KESTROVA.INI names the longest home" || fail "KESTROVA.INI does not name the longest home"
cp "$locator" "$work/locator-before"
longer="C:\\$(printf 'd%.0s' $(seq 1 100))\\$(printf 'b%.0s' $(seq 1 100))\\$(printf 'c%.0s' $(seq 1 38))"
rc=$(quietly . /S "$longer")
[ "$rc" = 1 ] && grep -qF "at most ${#longest} characters" "$work/said.txt" &&
  pass "a home of ${#longer} characters is refused (exit 1): $(head -n 1 "$work/said.txt")" ||
  fail "a home of ${#longer} characters: exit $rc: $(cat "$work/said.txt")"
[ ! -e "$p/drive_c/$(printf 'd%.0s' $(seq 1 100))" ] || fail "the refused install made a folder"
cmp -s "$work/locator-before" "$locator" || fail "the refused install changed KESTROVA.INI"
exit $status
