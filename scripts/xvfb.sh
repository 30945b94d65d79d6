# Sourced: when there is no DISPLAY, starts Xvfb on a free display, waits until it
# answers, and stops it when the calling script exits. Fails (returns non-zero, which
# stops a `set -e` caller) when no server could be started.
#
# Two runs that start together see the same number free: both start a server on it,
# and the one that loses the display's lock file exits at once. A display is taken
# only when the server answering there is ours (alive, its process id in the lock
# file): otherwise the loser's tests would draw on the winner's server, sharing its
# input and focus, and lose it when the winner's run ends and stops it.

# trovane_xvfb_owns N PID : whether the Xvfb with that process id holds display N.
trovane_xvfb_owns() {
  local holder
  holder=$(tr -d ' \n' <"/tmp/.X$1-lock" 2>/dev/null) || return 1
  [ "$holder" = "$2" ] && kill -0 "$2" 2>/dev/null
}

trovane_start_xvfb() {
  local n log tries=0
  for n in $(seq 90 140); do
    if [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; then continue; fi
    tries=$((tries + 1))
    [ "$tries" -le 5 ] || break
    log=$(mktemp)
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >"$log" 2>&1 &
    TROVANE_XVFB_PID=$!
    local _
    for _ in $(seq 1 100); do
      if ! kill -0 "$TROVANE_XVFB_PID" 2>/dev/null; then break; fi
      if DISPLAY=":$n" xdpyinfo >/dev/null 2>&1 && trovane_xvfb_owns "$n" "$TROVANE_XVFB_PID"; then
        export DISPLAY=":$n"
        trap 'kill $TROVANE_XVFB_PID 2>/dev/null || true' EXIT
        rm -f "$log"
        return 0
      fi
      sleep 0.1
    done
    # Not up within ten seconds, or it exited (another server took the number first).
    kill "$TROVANE_XVFB_PID" 2>/dev/null || true
    wait "$TROVANE_XVFB_PID" 2>/dev/null || true
    echo "xvfb.sh: Xvfb :$n did not start:" >&2
    sed 's/^/  /' "$log" >&2
    rm -f "$log"
  done
  echo "xvfb.sh: could not start Xvfb (tried $((tries > 5 ? 5 : tries)) free displays from :90 to :140)" >&2
  return 1
}

if [ -z "${DISPLAY:-}" ]; then
  command -v Xvfb >/dev/null 2>&1 || { echo "xvfb.sh: Xvfb is missing (apt-get install xvfb)" >&2; return 1; }
  trovane_start_xvfb
elif ! xdpyinfo >/dev/null 2>&1; then
  echo "xvfb.sh: DISPLAY=$DISPLAY is set but does not answer" >&2
  return 1
fi
