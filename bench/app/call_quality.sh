#!/usr/bin/env bash
# What a call keeps of the consultant's words when the meeting plays on loudspeakers. Under a
# private PulseAudio server with null sinks (tests/platform/pulse/with-pulse.sh), the lead's
# sentences (flite voice slt) play as the meeting application (paplay --client-name=MeetingApp)
# and the consultant's (voice rms) into the microphone in the pauses between them, once both at
# the same time (double talk). The calls run through the production capture, driven without a
# window by norvail_call_quality, in three settings:
#   clean        no echo path, cancellation off (the reference)
#   echo-on      the meeting output looped into the microphone (module-loopback, 60 ms),
#                cancellation on (the default)
#   echo-off     the same echo path, cancellation off
# and prints, per setting: the consultant's words recognised on the microphone (recall), the
# meeting's words that leaked into it per minute, the analyzer inputs each channel dropped, the
# recall during double talk (recorded, no goal) and the median time from Start to listening.
# The last line:
#   recall-ratio R leaked-per-minute L dropped-percent D start-median-seconds S
# R = recall of echo-on / recall of clean; L of echo-on; D the larger of the two channels'
# dropped percentages over all calls; S the median Start time over all calls.
#
#   bench/app/call_quality.sh [--build DIR] [--calls N] [--cores LIST] [--busy]
#     --cores LIST  run the driver on these cores only (taskset), default "0,1"
#     --busy        one busy loop per given core for the whole run
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build
calls=2
cores="0,1"
busy=0
while [ $# -gt 0 ]; do
    case "$1" in
    --build) build="$2"; shift 2 ;;
    --calls) calls="$2"; shift 2 ;;
    --cores) cores="$2"; shift 2 ;;
    --busy) busy=1; shift ;;
    *) echo "usage: $0 [--build DIR] [--calls N] [--cores LIST] [--busy]" >&2; exit 2 ;;
    esac
done
driver="$build/bench/app/capture/norvail_call_quality"
[ -x "$driver" ] || { echo "missing $driver (cmake --build $build)" >&2; exit 1; }
for tool in flite soxi paplay pactl taskset; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/packages.sh)" >&2; exit 1; }
done

work="$(mktemp -d)"
loops=()
cleanup() {
    for pid in "${loops[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

lead=(
    "Thanks for making the time today, we have about half an hour."
    "Our team reviews every supplier contract by hand before it is signed."
    "Last quarter that took us nearly three weeks for each renewal."
    "Finance wants the process shorter before the next budget cycle."
    "We tried a shared spreadsheet but nobody kept it up to date."
    "The legal department has to approve any change to the workflow."
    "I would like to see how other companies handle the review step."
)
consultant=(
    "Who owns the budget for this project?"
    "How many contracts do you renew every month?"
    "What happens when a review misses the deadline?"
    "Which teams would use the new process first?"
    "When would you want the first results?"
)
double_talk="Can you tell me more about the approval?"

# The plan: lead, consultant, lead, consultant, …, one turn of double talk, then the last lead.
plan="$work/plan.tsv"
: >"$plan"
say() { # voice, text, wav
    flite -voice "$1" -t "$2" -o "$3"
    soxi -D "$3"
}
for i in "${!lead[@]}"; do
    wav="$work/lead-$i.wav"
    seconds=$(say slt "${lead[$i]}" "$wav")
    if [ "$i" -eq 5 ]; then
        cwav="$work/double.wav"
        cseconds=$(say rms "$double_talk" "$cwav")
        longer=$(awk -v a="$seconds" -v b="$cseconds" 'BEGIN {print (a > b + 0.5 ? a : b + 0.5)}')
        printf 'both\t%s\t%s\t%s\t%s\t%s\n' "$longer" "$wav" "${lead[$i]}" "$cwav" "$double_talk" >>"$plan"
    else
        printf 'lead\t%s\t%s\t%s\t\t\n' "$seconds" "$wav" "${lead[$i]}" >>"$plan"
    fi
    if [ "$i" -lt "${#consultant[@]}" ]; then
        cwav="$work/consultant-$i.wav"
        cseconds=$(say rms "${consultant[$i]}" "$cwav")
        printf 'consultant\t%s\t\t\t%s\t%s\n' "$cseconds" "$cwav" "${consultant[$i]}" >>"$plan"
    fi
done

if [ "$busy" -eq 1 ]; then
    IFS=, read -r -a busy_cores <<<"$cores"
    for core in "${busy_cores[@]}"; do
        taskset -c "$core" bash -c 'while :; do :; done' &
        loops+=("$!")
    done
fi

echo "cores $cores, busy loops: $([ "$busy" -eq 1 ] && echo "one per core" || echo none), load before: $(cut -d' ' -f1-3 /proc/loadavg)"
out="$work/out.txt"
tests/platform/pulse/with-pulse.sh taskset -c "$cores" "$driver" "$plan" \
    "clean,echo-path=off,cancellation=off,calls=$calls" \
    "echo-on,echo-path=on,cancellation=on,calls=$calls" \
    "echo-off,echo-path=on,cancellation=off,calls=$calls" | tee "$out"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

echo
printf '%-9s %7s %12s %11s %11s %12s %12s\n' setting recall leaked/min "drop mic %" "drop meet %" "double talk" "start med s"
awk '/^setting / {printf "%-9s %7.3f %12.2f %11.2f %11.2f %12.3f %12.2f\n", $2, $4, $6, $8, $10, $12, $14}' "$out"
# The median Start time over every call of the run.
median=$(sed -n 's/^call .*: start \([0-9.]*\) s,.*/\1/p' "$out" | sort -n | awk '
    { v[NR] = $1 }
    END { if (NR == 0) print 0; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
awk -v median="$median" '
    /^setting / { recall[$2] = $4; leaked[$2] = $6 }
    /^call / {
        match($0, /microphone [0-9]+\/[0-9]+/); split(substr($0, RSTART + 11, RLENGTH - 11), m, "/")
        match($0, /meeting [0-9]+\/[0-9]+/); split(substr($0, RSTART + 8, RLENGTH - 8), g, "/")
        md += m[1]; mo += m[2]; gd += g[1]; go += g[2]
    }
    END {
        dm = (mo > 0) ? 100 * md / mo : 0; dg = (go > 0) ? 100 * gd / go : 0
        r = (recall["clean"] > 0) ? recall["echo-on"] / recall["clean"] : 0
        d = (dm > dg) ? dm : dg
        printf "recall-ratio %.3f leaked-per-minute %.2f dropped-percent %.2f start-median-seconds %.2f\n", r, leaked["echo-on"], d, median
    }' "$out"
