#!/bin/sh
# Runs a command in a private D-Bus session with an unlocked gnome-keyring secret service.
# The keyring lives under $HOME, so a temporary HOME keeps it private to the run.
export HOME="${KEYRING_HOME:-$(mktemp -d)}"
exec dbus-run-session -- sh -c 'printf test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; exec "$@"' sh "$@"
