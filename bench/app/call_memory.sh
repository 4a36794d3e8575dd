#!/usr/bin/env bash
# Memory of a two-channel call: the idle application (Norvail under Xvfb, its resident memory one
# second after the first paint of the open opportunity), then a call of SECONDS (default 120)
# through the capture the application builds, driven without a window by norvail_call_memory
# against a private PulseAudio server: one loop of LibriVox clips plays as the meeting
# application, another one feeds the microphone. Prints the driver's resident memory before the
# call, right after it started, at its peak and after it ended, beside the idle application's.
#
#   bench/app/call_memory.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build}"
seconds="${2:-120}"
norvail="$build/app/shell/norvail"
driver="$build/bench/app/capture/norvail_call_memory"
for binary in "$norvail" "$driver"; do
    [ -x "$binary" ] || { echo "missing $binary (cmake --build $build)" >&2; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -m 0700 "$work/runtime"

# The idle application.
idle_rss=$(XDG_RUNTIME_DIR="$work/runtime" NORVAIL_READY_FILE="$work/marker" QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1440x900x24" bash -c '
        "$1" --dev-home "$2" &
        app=$!
        until [ -f "$3" ]; do
            kill -0 "$app" 2>/dev/null || { echo "Norvail ended before it showed" >&2; exit 1; }
            sleep 0.05
        done
        sleep 1
        awk "/VmRSS/ {print \$2}" "/proc/$app/status"
        kill "$app"
        wait "$app" 2>/dev/null || true
    ' idle "$norvail" "$work/home" "$work/marker")

# The call, under a private sound server.
call=$(tests/platform/pulse/with-pulse.sh bash -c '
    clips=(/usr/share/pocketsphinx/test/data/librivox/*.wav)
    stop="$NORVAIL_TEST_WORK/stop"
    play() { # sink, clips...
        local sink="$1"; shift
        while [ ! -f "$stop" ]; do
            for clip in "$@"; do
                [ -f "$stop" ] && break
                paplay --device="$sink" "$clip" || sleep 0.5
            done
        done
    }
    play ci_sink "${clips[@]}" & meeting=$!
    # The consultant reads the clips in the other order.
    play mic_sink $(printf "%s\n" "${clips[@]}" | tac) & voice=$!
    status=0
    "$1" "$2" || status=$?
    touch "$stop"
    wait "$meeting" "$voice" || true
    exit "$status"
' call "$driver" "$seconds")

echo "idle application: $(awk -v k="$idle_rss" 'BEGIN {printf "%.1f", k / 1024}') MB"
echo "call of $seconds s through the production capture: $call"
# What the call adds, laid on the idle application.
echo "$call" | awk -v k="$idle_rss" -F'[ ,]+' '{
    app = k / 1024; idle = $2; peak = $8; ended = $11
    printf "application with the call: peak %.1f MB, after it %.1f MB\n", app + peak - idle, app + ended - idle
}'
