#!/bin/bash
# Runs the given command inside a private D-Bus session with its own GNOME Keyring, unlocked
# without a prompt, under a temporary HOME, so key-store tests never touch the user's keyring.
# Usage: run_with_secret_service.sh COMMAND [ARGUMENT...]
set -euo pipefail

if [ $# -eq 0 ]; then
    echo "usage: $0 COMMAND [ARGUMENT...]" >&2
    exit 2
fi
for tool in dbus-run-session gnome-keyring-daemon; do
    if ! command -v "$tool" >/dev/null; then
        echo "$0: $tool is missing (Debian packages dbus and gnome-keyring)" >&2
        exit 1
    fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 0700 "$work/home" "$work/data" "$work/config" "$work/cache" "$work/runtime"
export HOME="$work/home"
export XDG_DATA_HOME="$work/data"
export XDG_CONFIG_HOME="$work/config"
export XDG_CACHE_HOME="$work/cache"
export XDG_RUNTIME_DIR="$work/runtime"
unset GNOME_KEYRING_CONTROL SSH_AUTH_SOCK DBUS_SESSION_BUS_ADDRESS

# Sanitizer builds: ignore the one leak that lives inside libsecret itself. GLib is built
# without frame pointers, so only the slow unwinder sees the library frame the rule names.
here=$(cd "$(dirname "$0")" && pwd)
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$here/libsecret.supp"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=0"

# The login keyring is created on first unlock with a password made up for this run alone.
password=$(od -An -N24 -tx1 /dev/urandom | tr -d ' \n')
export NORVAIL_KEYRING_PASSWORD="$password"

# dbus-daemon warns when it may not raise its descriptor limit; that is harmless here.
dbus-run-session -- bash -c '
    printf "%s" "$NORVAIL_KEYRING_PASSWORD" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    unset NORVAIL_KEYRING_PASSWORD
    exec "$@"
' run_with_secret_service "$@" 2> >(grep -v "Failed to set fd limit" >&2)
