#!/bin/sh
# Runs a command with DISPLAY set to an X server of its own, which ends with
# the command:
#   with-display.sh COMMAND [ARGS...]
# The command's exit status is this script's.
set -eu
. "$(dirname "$0")/xvfb.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-display.XXXXXX")
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
start_xvfb "$work"
status=0
"$@" || status=$?
exit $status
