#!/usr/bin/env bash
# Runs a command on a display of its own: an Xvfb server started for it, on the lowest
# display number that no other server holds. The number is handed on only when the server
# that took it is still running, every socket of that number's name (the abstract one the X
# libraries try first and the one in /tmp/.X11-unix) is that server's, and it answers a
# connection; otherwise the server is ended and the next number tried. A server in another
# mount namespace holds a number's abstract socket while its lock file and socket file are
# out of sight, and runs started at the same moment race for one number.
# Usage: scripts/on-xvfb.sh <width>x<height>x<depth> command [argument...]
set -euo pipefail
screen="$1"
shift
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
fifo="$(mktemp -u /tmp/on-xvfb.XXXXXX)"
log="$(mktemp /tmp/on-xvfb-log.XXXXXX)"
server=""
stop_server() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  server=""
}
trap 'stop_server; rm -f "$fifo" "$log"' EXIT

display=""
number=1
tries=0
while [ -z "$display" ] && [ "$tries" -lt 40 ]; do
  tries=$((tries + 1))
  # A number whose lock file or socket another server holds is passed over unasked.
  number="$(python3 "$here/x-display.py" free "$number")"
  rm -f "$fifo"
  mkfifo -m 600 "$fifo"
  # -noreset: the server would start afresh when the check's connection, its last client,
  # closes, and refuse the command's first connection while it does.
  Xvfb ":$number" -displayfd 3 -nolisten tcp -noreset -screen 0 "$screen" 3>"$fifo" </dev/null >"$log" 2>&1 &
  server=$!
  # The server writes its number once it listens; one that cannot take the number ends,
  # and the read meets the end of the pipe.
  ready=""
  read -r -t 30 ready <"$fifo" || true
  if [ "$ready" = "$number" ] && python3 "$here/x-display.py" ours "$number" "$server" 2>>"$log"; then
    display="$number"
  else
    stop_server
    number=$((number + 1))
  fi
done
if [ -z "$display" ]; then
  echo "on-xvfb.sh: no Xvfb server of its own could be started (tried $tries display numbers)" >&2
  sed 's/^/Xvfb: /' "$log" >&2
  exit 1
fi
set +e
DISPLAY=":$display" "$@"
status=$?
# A run that failed shows what the server said, and whether it was still there.
if [ "$status" -ne 0 ]; then
  kill -0 "$server" 2>/dev/null || echo "on-xvfb.sh: the Xvfb server of display :$display had ended" >&2
  sed 's/^/Xvfb: /' "$log" >&2
fi
exit $status
