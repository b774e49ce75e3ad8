#!/bin/sh
# Runs a test as a desktop session would: a session bus of its own and an unlocked keyring
# (gnome-keyring's secret service), in a home of its own that is removed afterwards.
# With --no-collection the keyring is a fresh one that has no collection yet: storing a
# password would need a prompt, and the test has no display for one.
set -eu
collection=login
if [ "${1:-}" = "--no-collection" ]; then
    collection=none
    shift
fi
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
export KEYRING_TEST_HOME="$home" KEYRING_TEST_COLLECTION="$collection"
dbus-run-session -- sh -c '
    if [ "$KEYRING_TEST_COLLECTION" = none ]; then
        eval "$(gnome-keyring-daemon --start --components=secrets)"
    else
        eval "$(printf "%s" "login-password" | gnome-keyring-daemon --unlock --components=secrets)"
    fi
    export GNOME_KEYRING_CONTROL
    "$@"' sh "$@"
