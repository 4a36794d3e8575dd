#!/bin/bash
# Runs the given command against a private PulseAudio server with null sinks, under a temporary
# HOME and runtime folder, so sound tests never touch the machine's own sound server. The server
# runs as a per-user daemon (also when the tests run as root, as in CI) and is ended by its pid.
#   ci_sink   the default output; meeting applications play into it
#   mic_sink  a second null sink whose monitor is remapped into the source ci_mic, the fake
#             microphone (the default input)
# Usage: with-pulse.sh COMMAND [ARGUMENT...]
set -euo pipefail

if [ $# -eq 0 ]; then
    echo "usage: $0 COMMAND [ARGUMENT...]" >&2
    exit 2
fi
for tool in pulseaudio pactl; do
    if ! command -v "$tool" >/dev/null; then
        echo "$0: $tool is missing (Debian packages pulseaudio and pulseaudio-utils)" >&2
        exit 1
    fi
done

work=$(mktemp -d)
server=""
cleanup() {
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -m 0700 "$work/home" "$work/runtime" "$work/config"
export HOME="$work/home"
export XDG_RUNTIME_DIR="$work/runtime"
export XDG_CONFIG_HOME="$work/config"
export PULSE_RUNTIME_PATH="$work/runtime/pulse"
unset PULSE_SERVER PULSE_SINK PULSE_SOURCE DBUS_SESSION_BUS_ADDRESS DISPLAY

# The daemon writes to a log, never to our output: whoever reads our output (ctest, test
# discovery) must not wait for a server that is still being shut down.
pulseaudio --daemonize=no --system=false --exit-idle-time=-1 -n --use-pid-file=no \
    --disallow-exit --log-target=file:"$work/pulse.log" \
    -L module-native-protocol-unix \
    -L "module-null-sink sink_name=ci_sink sink_properties=device.description=CI-Output" \
    -L "module-null-sink sink_name=mic_sink sink_properties=device.description=CI-Microphone-Feed" \
    -L "module-remap-source master=mic_sink.monitor source_name=ci_mic source_properties=device.description=CI-Microphone" \
    </dev/null >/dev/null 2>&1 &
server=$!

for _ in $(seq 1 100); do
    if pactl info >/dev/null 2>&1; then
        break
    fi
    if ! kill -0 "$server" 2>/dev/null; then
        echo "$0: the PulseAudio server did not start:" >&2
        cat "$work/pulse.log" >&2 || true
        exit 1
    fi
    sleep 0.1
done
pactl set-default-sink ci_sink
pactl set-default-source ci_mic

export NORVAIL_TEST_WORK="$work"
status=0
"$@" || status=$?
exit "$status"
