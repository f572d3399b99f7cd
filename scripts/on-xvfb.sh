#!/usr/bin/env bash
# Runs a command on a display of its own: an Xvfb server that picks a free display
# number itself (-displayfd), so that runs started at the same moment never share
# one, as two "xvfb-run -a" can when both find the same number free.
# Usage: scripts/on-xvfb.sh <width>x<height>x<depth> command [argument...]
set -euo pipefail
screen="$1"
shift
fifo="$(mktemp -u /tmp/on-xvfb.XXXXXX)"
log="$(mktemp /tmp/on-xvfb-log.XXXXXX)"
mkfifo -m 600 "$fifo"
Xvfb -displayfd 3 -nolisten tcp -screen 0 "$screen" 3>"$fifo" </dev/null >"$log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -f "$fifo" "$log"' EXIT
display=""
read -r -t 30 display <"$fifo" || true
if [[ ! "$display" =~ ^[0-9]+$ ]]; then
  echo "on-xvfb.sh: Xvfb did not start" >&2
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
