# Sourced by the scripts that need an X display of their own:
#   . tools/xvfb.sh; start_xvfb WORKDIR
# starts Xvfb (1024 x 768) on a free display, sets and exports DISPLAY and
# sets xvfb_pid; the caller kills it. WORKDIR holds its log.
start_xvfb() {
  Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp 9>"$1/display" 2>"$1/xvfb.log" &
  xvfb_pid=$!
  tries=0
  while [ ! -s "$1/display" ]; do
    tries=$((tries + 1))
    if [ $tries -gt 100 ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
      echo "Xvfb did not start" >&2
      cat "$1/xvfb.log" >&2
      return 1
    fi
    sleep 0.1
  done
  DISPLAY=":$(head -n 1 "$1/display")"
  export DISPLAY
}
