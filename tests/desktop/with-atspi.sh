#!/bin/sh
# Runs a test as a desktop session with a screen reader would: a session bus of its own, the
# accessibility (AT-SPI) bus started through it, and Qt's accessibility bridge on. A bus that
# does not start fails the test: a reading that cannot happen proves nothing.
#   with-atspi.sh PROGRAM [ARGS...]
set -eu
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 NO_AT_BRIDGE=0
exec dbus-run-session -- sh -c '
    # Asking for its address starts the accessibility bus; it answers once it accepts clients.
    if ! address=$(dbus-send --session --print-reply=literal --reply-timeout=20000 --dest=org.a11y.Bus \
                     /org/a11y/bus org.a11y.Bus.GetAddress 2>&1) || [ -z "$address" ]; then
        echo "with-atspi.sh: the accessibility bus did not start: $address" >&2
        exit 1
    fi
    "$@"' sh "$@"
