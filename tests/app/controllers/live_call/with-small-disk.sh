#!/bin/sh
# Runs a command with a 4 MiB tmpfs of its own as its temporary folder (TMPDIR, also named by
# NORVAIL_SMALL_DISK), mounted in a private mount namespace, so a test can fill the disk under the
# application's data. That needs root; elsewhere the command runs unchanged and such a test skips.
set -u
if [ "$(id -u)" != 0 ] || ! unshare --mount --propagation private true 2>/dev/null; then
    exec "$@"
fi
dir=$(mktemp -d)
trap 'rmdir "$dir"' EXIT
unshare --mount --propagation private sh -c '
    dir=$1; shift
    mount -t tmpfs -o size=4m,mode=0700 norvail-small-disk "$dir" || exit 1
    NORVAIL_SMALL_DISK=$dir TMPDIR=$dir exec "$@"' sh "$dir" "$@"
