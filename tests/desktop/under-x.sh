#!/usr/bin/env bash
# Runs one test program on a private X server with a window manager, as a user's desktop
# would show it: Xvfb on a free display, openbox managing the windows. Both are started
# here, waited for, and stopped again however the test ends.
#   under-x.sh PROGRAM [ARGS...]
set -euo pipefail

work=$(mktemp -d)
xvfb=""
wm=""
cleanup() {
    [ -n "$wm" ] && kill "$wm" 2>/dev/null && wait "$wm" 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

wait_for() { # wait_for WHAT FILE: until FILE is non-empty, for at most 20 s
    local i
    for i in $(seq 200); do
        [ -s "$2" ] && return 0
        sleep 0.1
    done
    echo "under-x.sh: $1 did not start" >&2
    exit 1
}

# -displayfd picks a free display and writes its number once the server accepts clients.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
wait_for Xvfb "$work/display"
export DISPLAY=":$(head -n1 "$work/display")"

# openbox runs its start-up command once it manages the screen.
openbox --sm-disable --startup "sh -c 'echo ready >$work/wm'" >"$work/openbox.log" 2>&1 &
wm=$!
wait_for openbox "$work/wm"

export QT_QPA_PLATFORM=xcb
"$@"
