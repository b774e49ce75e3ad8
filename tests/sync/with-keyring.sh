#!/bin/sh
# Runs a test as a desktop session would: a session bus of its own and an unlocked keyring
# (gnome-keyring's secret service), in a home of its own that is removed afterwards.
set -eu
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
export KEYRING_TEST_HOME="$home"
dbus-run-session -- sh -c '
    eval "$(printf "%s" "login-password" | gnome-keyring-daemon --unlock --components=secrets)"
    export GNOME_KEYRING_CONTROL
    "$@"' sh "$@"
