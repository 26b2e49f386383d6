#!/usr/bin/env bash
# Start to first sound in the window client for a handset the service already links to the demo
# account, against the stand-in service on loopback (no audio ads), on a private
# Xvfb, into "fakesink sync=true": once as a listener who sees the splash banner (held at least 2 s),
# once as a web subscriber (no banner); beside each run the floor, gst-launch-1.0 playing the same
# first track's URL with playbin into the same sink.
#
# Every line the client logs (--log -) and every line gst-launch prints is stamped with the wall
# clock as it arrives. Start is just before the program is started; first sound is taken from the
# audio itself, for the client and the floor alike: the sink's own log line for the first buffer it
# renders (GStreamer's debug log of the base sink class, which both write to standard error). The
# table after the figures gives the median time of each start-up step of the client, from its log,
# so that one can see where the time goes; the player's "Playing" status, which the client logs once
# its UI thread hears of it, comes last.
#
# The service makes a song's audio on its first request (about 2.4 s for a 45-second track on an idle
# machine, far longer on a loaded one), so TRACK_SECONDS=2 shows the client's own part apart from it.
#
# The program started is velmara-window, as the desktop entry starts it; PROGRAM=velmara times a start
# from a terminal, where `velmara` hands over to velmara-window.
#
#   bench/window-first-sound.sh [BUILD_DIR] [RUNS]      (KEEP=1 keeps the logs and prints where they are;
#                                                        TRACK_SECONDS=N, 45 by default;
#                                                        PROGRAM=velmara|velmara-window)
set -euo pipefail
runs=${2:-5}
name=window-first-sound
source "$(dirname "$0")/window-bench-setup.sh"
bench_setup "${1:-build}" --with-service
command -v gst-launch-1.0 >/dev/null || { echo "$name: needs gst-launch-1.0" >&2; exit 1; }
if [ "${KEEP:-}" = 1 ]; then
    keep=$(mktemp -d)
    trap 'cp -r "$work"/*.log "$keep"/ 2>/dev/null; echo "logs in $keep"; bench_cleanup' EXIT
fi
track_seconds=${TRACK_SECONDS:-45}
program=${PROGRAM:-velmara-window}
case $program in
velmara | velmara-window) ;;
*) echo "$name: PROGRAM is velmara or velmara-window" >&2; exit 2 ;;
esac
bench_start_service --track-seconds "$track_seconds" --ad-every 0
bench_start_xvfb
sink='fakesink sync=true'
# "rendering object" is logged at level 5 for every buffer the sink plays out.
export GST_DEBUG=basesink:5 GST_DEBUG_NO_COLOR=1
first_sound='basesink.*<fakesink[^>]*> rendering object'
common=(--host 127.0.0.1 --http-port "$(field http)" --https-port "$(field https)" --ca "$(field ca)")

bench_link_handset "${common[@]}"

# Waits for a line matching the pattern in the stamped file; prints its stamp.
wait_for_line() {
    local file=$1 pattern=$2 pid=$3 stamp=""
    for _ in $(seq 1 6000); do
        stamp=$(grep -m1 -E "$pattern" "$file" 2>/dev/null | cut -d' ' -f1 || true)
        [ -n "$stamp" ] && { echo "$stamp"; return 0; }
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.005
    done
    echo "$name: no line '$pattern' in $file" >&2
    cat "$file" >&2
    return 1
}

# The client's start-up steps, as log lines; each is timed from the start by its first match.
steps=(
    "velmara-window: started|window program started, log open"
    "velmara: the window is open|window open (SDL, X)"
    "StartUpWarmer: the fonts are loaded|fonts loaded"
    "GStreamer and its player plugins are loaded|GStreamer loaded (own thread)"
    "WMPPlayer: GStreamer version|player set up (GStreamer)"
    "media controls are set up|desktop media controls set up"
    "page CHECKING_UPGRADE|upgrade check"
    "page PARTNER_LOGIN|partner login"
    "page DEVICE_CHECK|device check"
    "page DEVICE_LOGIN|device login"
    "page LOADING_STATIONS|station list asked for (banner shown)"
    "LoginScreen: stations arrived|station list arrived"
    "LoginScreen: signed in|station list screen"
    "WMPPlayerPlayFromURL: playing|first URL to the player"
    "$first_sound|first sound (the sink renders)"
    "WMPPlayer::statusChange:.*'Playing'|'Playing' status logged"
)

# One client run and one floor run; appends "client floor" in ms to the label's file and the step
# times to its steps file.
measure_once() {
    local label=$1 run=$2 log="$work/$label-client-$run.log" floor="$work/$label-floor-$run.log"
    local start end url floor_start floor_end
    start=${EPOCHREALTIME/./}
    "$build/$program" "${common[@]}" --audio-sink "$sink" --log - 2> >(stamp_lines "$log") >/dev/null &
    client_pid=$!
    bench_pids=("$client_pid")
    end=$(wait_for_line "$log" "$first_sound" "$client_pid")
    wait_for_line "$log" "WMPPlayer::statusChange:.*'Playing'" "$client_pid" >/dev/null
    grep -q 'page DEVICE_LOGIN' "$log" || { echo "$name: run $run did not sign in by the handset" >&2; exit 1; }
    kill "$client_pid"
    wait "$client_pid" 2>/dev/null || true
    bench_pids=()
    local times=()
    local step pattern
    for step in "${steps[@]}"; do
        pattern=${step%%|*}
        stamp=$(grep -m1 -E "$pattern" "$log" | cut -d' ' -f1 || true)
        times+=("${stamp:+$(( (stamp - start) / 1000 ))}")
        [ -n "$stamp" ] || times[-1]="-"
    done
    echo "${times[*]}" >>"$work/$label.steps"

    url=$(grep -m1 -o 'WMPPlayerPlayFromURL: playing [^ ]*' "$log" | sed 's/.* //')
    floor_start=${EPOCHREALTIME/./}
    gst-launch-1.0 playbin uri="$url" audio-sink="$sink" flags=0x2 </dev/null > >(stamp_lines "$floor") 2>&1 &
    floor_pid=$!
    bench_pids=("$floor_pid")
    floor_end=$(wait_for_line "$floor" "$first_sound" "$floor_pid")
    kill "$floor_pid"
    wait "$floor_pid" 2>/dev/null || true
    bench_pids=()
    echo "$(( (end - start) / 1000 )) $(( (floor_end - floor_start) / 1000 ))" >>"$work/$label.times"
}

# The median and range of one column of numbers ("-" for a step that was not seen is left out).
median_of() {
    awk -v column="$1" '$column != "-" { print $column }' "$2" | sort -n |
        awk '{ t[NR] = $1 } END { if (NR) print t[int((NR + 1) / 2)], t[1], t[NR], NR }'
}

summary() {
    local median low high count
    read -r median low high count <<<"$(median_of "$2" "$3")"
    printf '  %-36s median %5d ms, range %5d-%5d ms (%d runs)\n' "$1:" "$median" "$low" "$high" "$count"
}

step_table() {
    local i=1 step median rest
    for step in "${steps[@]}"; do
        read -r median rest <<<"$(median_of "$i" "$1")"
        [ -n "$median" ] && printf '    %-40s %5d ms\n' "${step#*|}" "$median"
        i=$((i + 1))
    done
}

measure() {
    local label=$1 title=$2 run
    for run in $(seq 1 "$runs"); do
        measure_once "$label" "$run"
    done
    echo "$title"
    summary "start to first sound, window" 1 "$work/$label.times"
    summary "floor: gst-launch playbin, same URL" 2 "$work/$label.times"
    echo "  median time of each start-up step from the start:"
    step_table "$work/$label.steps"
}

echo "start to first sound of $program, linked handset, stand-in service on loopback ($track_seconds-second tracks), sink '$sink':"
measure banner "with the splash banner (held 2 s at least)"
admin_post /admin/account "{\"username\": \"$(field demo)\", \"webSubscriber\": true}"
measure subscriber "web subscriber (no banner)"
