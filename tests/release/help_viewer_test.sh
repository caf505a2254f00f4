#!/bin/sh
# Opens the built onehelp.hlp in Wine's help viewer through WinHelpA, by
# contents and by every keyword Kestrova passes, and checks that the viewer
# shows each topic (its heading as the first line of the viewer's text, and
# a screenshot that is not blank). Screenshots: build/release-artifacts/help/.
#   help_viewer_test.sh WIN32_BUILD_DIR
set -eu
build=$(cd "$1" && pwd)
. "$(dirname "$0")/lib.sh"

help_file="$build/help/onehelp.hlp"
driver="$build/tests/release/help_viewer_driver.exe"
require_files "$help_file" "$driver"

new_prefix viewer
stage="$prefix/drive_c/helptest"
mkdir -p "$stage/shots"
cp "$help_file" "$driver" "$stage/"

in_prefix "$prefix" 120 'C:\helptest\help_viewer_driver.exe' 'C:\helptest\onehelp.hlp' 'C:\helptest\shots' \
  'contents|contents|Kestrova Help' \
  'search|key=SEARCH|Searching the history' \
  'add|key=ADD|Adding files' \
  'delete|key=DELETE|Deleting entries' \
  'mole-task|key=mole task|The Mole background task' \
  'resequence|key=Resequence|Resequencing the database' || status=1

mkdir -p "$artifacts/help"
for shot in "$stage"/shots/*.bmp; do
  [ -f "$shot" ] || continue
  name=$(basename "$shot" .bmp)
  convert "$shot" "$artifacts/help/$name.png" 2>/dev/null || cp "$shot" "$artifacts/help/"
done
count=$(ls "$artifacts/help" 2>/dev/null | wc -l)
[ "$count" -ge 6 ] || fail "screenshots: only $count in $artifacts/help"
exit $status
