#!/bin/sh
# The help page onehelp.html as the release ships it: well-formed and
# self-contained (our parser check), valid for Debian's tidy, and drawn by
# headless Chromium; the screenshot lands in
# build/release-artifacts/help/onehelp-html.png.
#   html_help_test.sh BUILD_DIR
set -eu
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
page="$build/help/onehelp.html"
shots="$root/build/release-artifacts/help"
status=0
pass() { echo "PASS $*"; }
fail() {
  echo "FAIL $*"
  status=1
}
[ -f "$page" ] || { echo "missing $page" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-html.XXXXXX")
trap 'rm -rf "$work"' EXIT

if python3 "$here/check_html_page.py" "$page" >"$work/check" 2>&1; then
  pass "the page is well-formed and self-contained ($(tail -n 1 "$work/check"))"
else
  fail "the page:"
  cat "$work/check"
fi

# tidy reports warnings and errors on its standard error; a clean page has none.
set +e
tidy -errors -q "$page" >"$work/tidy" 2>&1
rc=$?
set -e
if [ "$rc" = 0 ] && [ ! -s "$work/tidy" ]; then pass "tidy finds nothing to report"; else
  fail "tidy (exit $rc):"
  cat "$work/tidy"
fi

# Chromium refuses its sandbox to root.
sandbox=""
[ "$(id -u)" = 0 ] && sandbox=--no-sandbox
mkdir -p "$shots"
shot="$shots/onehelp-html.png"
rm -f "$shot"
timeout 120 chromium --headless --disable-gpu --no-first-run --disable-background-networking \
  --disable-component-update --disable-sync --hide-scrollbars --user-data-dir="$work/profile" $sandbox \
  --screenshot="$shot" --window-size=1024,1400 "file://$page" >"$work/chromium" 2>&1 || true
if [ ! -s "$shot" ]; then
  fail "Chromium made no screenshot:"
  tail -n 5 "$work/chromium"
else
  # A drawn page has text: many distinct colours and much less than all white.
  colours=$(convert "$shot" -format '%k' info:)
  size=$(identify -format '%wx%h' "$shot")
  dark=$(convert "$shot" -colorspace Gray -threshold 50% -format '%[fx:int(1000*(1-mean))]' info:)
  if [ "$size" = 1024x1400 ] && [ "$colours" -ge 50 ] && [ "$dark" -ge 5 ]; then
    pass "Chromium draws the page ($size, $colours colours, $dark per mille dark): $shot"
  else
    fail "the screenshot looks empty ($size, $colours colours, $dark per mille dark): $shot"
  fi
fi
exit $status
