#!/bin/sh
# Runs a command on a virtual X screen of its own: xvfb-display.sh SCREEN CMD...
# (SCREEN as Xvfb's -screen 0 takes it, e.g. 1280x1024x24).
#
# The X server picks a free display number itself (-displayfd), claiming it
# with its lock file, and reports the number once it accepts clients. Two
# commands started at once therefore never share a display, which xvfb-run -a
# cannot promise: it picks a number by looking, then starts the server, and a
# second run that looks in between picks the same one.
#
# The server keeps running when its last client leaves (-noreset): a reset
# then refuses the clients that connect meanwhile, so a client that polls the
# screen (xprop) while another starts (a window manager) could leave the
# other without a display.
set -u
if [ $# -lt 2 ]; then
  echo "usage: $0 SCREEN COMMAND..." >&2
  exit 2
fi
screen=$1
shift
dir=$(mktemp -d "${TMPDIR:-/tmp}/xvfb-display-XXXXXX") || exit 1
server=""
cleanup() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

: >"$dir/display"
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/server.log" &
server=$!
# The number arrives with a newline once the server is up; a server that
# dies first (no free display, a bad option) ends the wait.
number=""
while :; do
  if [ "$(wc -l <"$dir/display")" -ge 1 ]; then
    number=$(head -n 1 "$dir/display")
    break
  fi
  if ! kill -0 "$server" 2>/dev/null; then
    echo "xvfb-display: the X server did not start:" >&2
    cat "$dir/server.log" >&2
    exit 1
  fi
  sleep 0.05
done
DISPLAY=":$number"
export DISPLAY
unset XAUTHORITY
"$@"
rc=$?
exit "$rc"
