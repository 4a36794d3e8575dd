#!/usr/bin/env bash
# Start-up benchmark: starts Norvail ten times with fresh XDG folders (first start, the demo is
# created) and ten times with that data present, timing exec to the ready marker (the first
# paint with the open opportunity published) and reading VmRSS one second later; then times a
# bare Qt main window the same way. All under one Xvfb display. Prints medians and ratios.
#
#   bench/app/startup.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build}"
norvail="$build/app/shell/norvail"
bare="$build/bench/app/startup/norvail_bare_window"
runs=10

measure() { # binary, dev home or "", marker -> prints "seconds rss_kb"
    local binary="$1" home="$2" marker="$3" start end pid rss
    rm -f "$marker"
    start=$(date +%s.%N)
    if [ -n "$home" ]; then
        NORVAIL_READY_FILE="$marker" "$binary" --dev-home "$home" &
    else
        NORVAIL_READY_FILE="$marker" "$binary" &
    fi
    pid=$!
    until [ -f "$marker" ]; do
        kill -0 "$pid" 2>/dev/null || { echo "process ended early" >&2; exit 1; }
        sleep 0.005
    done
    end=$(date +%s.%N)
    sleep 1
    rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    echo "$(echo "$end - $start" | bc -l) $rss"
}

median() { sort -n | awk '{a[NR]=$1} END {if (NR%2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'; }

run_all() {
    local work cold warm barefile home
    work="$(mktemp -d)"
    export XDG_RUNTIME_DIR="$work/runtime"
    mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
    export QT_QPA_PLATFORM=xcb
    cold="$work/cold.txt"; warm="$work/warm.txt"; barefile="$work/bare.txt"
    for i in $(seq 1 "$runs"); do
        home="$work/home-$i"
        measure "$norvail" "$home" "$work/marker" >> "$cold"
        measure "$norvail" "$home" "$work/marker" >> "$warm"
        measure "$bare" "" "$work/marker" >> "$barefile"
    done
    local cold_t warm_t bare_t cold_rss warm_rss
    cold_t=$(cut -d' ' -f1 "$cold" | median)
    warm_t=$(cut -d' ' -f1 "$warm" | median)
    bare_t=$(cut -d' ' -f1 "$barefile" | median)
    cold_rss=$(cut -d' ' -f2 "$cold" | median)
    warm_rss=$(cut -d' ' -f2 "$warm" | median)
    printf 'bare window:  %.3f s median\n' "$bare_t"
    for kind in cold warm; do
        local t rss
        if [ "$kind" = cold ]; then t=$cold_t; rss=$cold_rss; else t=$warm_t; rss=$warm_rss; fi
        printf '%-5s start: %.3f s median = bare %.3f s + own %.3f s; %.2f of the 1.5 s goal; RSS %.1f MB (%.2f of 150 MB)\n' \
            "$kind" "$t" "$bare_t" "$(echo "$t - $bare_t" | bc -l)" "$(echo "$t / 1.5" | bc -l)" \
            "$(echo "$rss / 1024" | bc -l)" "$(echo "$rss / 1024 / 150" | bc -l)"
    done
    rm -rf "$work"
}

if [ -z "${DISPLAY:-}" ] || [ "${NORVAIL_BENCH_XVFB:-1}" = 1 ] && [ -z "${NORVAIL_BENCH_INNER:-}" ]; then
    NORVAIL_BENCH_INNER=1 exec xvfb-run -a -s "-screen 0 1440x900x24" "$0" "$@"
fi
run_all
