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

# Only the test command writes to our output (descriptors 3 and 4 carry it past the session).
# The bus and every daemon it starts write to a log instead: a keyring daemon that outlives the
# session must not hold our output open, or whoever reads it (ctest, test discovery) waits for
# it forever.
exec 3>&1 4>&2
status=0
dbus-run-session -- bash -c '
    printf "%s" "$NORVAIL_KEYRING_PASSWORD" \
        | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 3>&- 4>&-
    unset NORVAIL_KEYRING_PASSWORD
    exec "$@" 1>&3 2>&4 3>&- 4>&-
' run_with_secret_service "$@" >/dev/null 2>"$work/session.log" || status=$?
if [ "$status" -ne 0 ]; then
    # dbus-daemon warns when it may not raise its descriptor limit; that is harmless here.
    grep -v "Failed to set fd limit" "$work/session.log" >&4 || true
fi
exit "$status"
