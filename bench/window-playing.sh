#!/usr/bin/env bash
# CPU and peak memory of the window client while it plays, beside the terminal radio playing in the
# same run: both signed in to the stand-in service's demo account on loopback, both playing tracks in
# real time into a silent sink that keeps time ("fakesink sync=true"), the window client on a
# private Xvfb showing its player screen (slides, banner, the progress strip repainted once a second).
# The handset is linked by one terminal-radio run first, so the window client signs in by itself and
# goes straight to the player with the station that run played. CPU is read from /proc/PID/stat
# over the same SECONDS for both; peak memory is each program's VmHWM at the end, beside the peak of
# gst-launch-1.0 playbin playing one track of the same catalogue meanwhile (the floor), with the ratio.
#
#   bench/window-playing.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
seconds=${2:-60}
name=window-playing
source "$(dirname "$0")/window-bench-setup.sh"
bench_setup "${1:-build}" --with-service
# Tracks long enough that most of the run is playing rather than starting tracks.
bench_start_service --track-seconds 30 --ad-every 0
bench_start_xvfb
common=(--host 127.0.0.1 --http-port "$(field http)" --https-port "$(field https)" --ca "$(field ca)")
export VELMARA_PASSWORD
VELMARA_PASSWORD=$(field password)

bench_link_handset "${common[@]}"

"$client" "${common[@]}" --audio-sink 'fakesink sync=true' --log "$work/window.log" &
client_pid=$!
bench_pids+=("$client_pid")
for _ in $(seq 1 600); do
    grep -q 'PlayerScreen: track .* started' "$work/window.log" 2>/dev/null && break
    kill -0 "$client_pid" 2>/dev/null || { echo "window-playing: the window client ended" >&2; exit 1; }
    sleep 0.1
done
grep -q 'PlayerScreen: track .* started' "$work/window.log" || { echo "window-playing: the window client did not play" >&2; exit 1; }

# The radio keeps its own folders, so that it is a second program beside the window, not a second
# start of it; the handset is the same machine.
XDG_STATE_HOME="$work/radio-state" XDG_DATA_HOME="$work/radio-data" XDG_RUNTIME_DIR="$work/radio-run" \
    "$client" --terminal "${common[@]}" --audio-sink 'fakesink sync=true' --user "$(field demo)" \
    </dev/null >"$work/radio.out" 2>&1 &
radio_pid=$!
bench_pids+=("$radio_pid")
track_mark=$(printf '\xe2\x96\xb6')
for _ in $(seq 1 600); do
    grep -q -F "$track_mark" "$work/radio.out" 2>/dev/null && break
    kill -0 "$radio_pid" 2>/dev/null || { echo "window-playing: the terminal radio ended" >&2; cat "$work/radio.out" >&2; exit 1; }
    sleep 0.1
done

# The floor: GStreamer's own player playing a track of the same catalogue the same way, meanwhile.
/usr/bin/time -f '%M' -o "$work/gst.time" gst-launch-1.0 -q playbin uri="http://127.0.0.1:$(field http)/media/audio/1-hq.ogg" \
    audio-sink='fakesink sync=true' video-sink=fakesink >/dev/null 2>&1 &
gst_pid=$!
bench_pids+=("$gst_pid")

ticks=$(getconf CLK_TCK)
cpu() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
window_before=$(cpu "$client_pid")
radio_before=$(cpu "$radio_pid")
started_before=$(grep -c 'PlayerScreen: track .* started' "$work/window.log")
sleep "$seconds"
window_after=$(cpu "$client_pid")
radio_after=$(cpu "$radio_pid")
started_after=$(grep -c 'PlayerScreen: track .* started' "$work/window.log")
percent() { awk -v t="$1" -v hz="$ticks" -v s="$seconds" 'BEGIN { printf "%.2f", 100 * t / hz / s }'; }
window_cpu=$(percent $((window_after - window_before)))
radio_cpu=$(percent $((radio_after - radio_before)))
peak_kib() { awk '/VmHWM/ { print $2 }' "/proc/$1/status"; }
window_peak=$(peak_kib "$client_pid")
radio_peak=$(peak_kib "$radio_pid")
wait "$gst_pid" || { echo "window-playing: gst-launch-1.0 failed" >&2; exit 1; }
gst_peak=$(cat "$work/gst.time")
mib() { awk -v k="$1" 'BEGIN { printf "%.1f MiB", k / 1024 }'; }
ratio() { awk -v a="$1" -v b="$gst_peak" 'BEGIN { printf "%.2f", a / b }'; }

echo "playing for ${seconds} s, $((started_after - started_before)) track starts in the window meanwhile:"
echo "  window client CPU:  ${window_cpu}% of one core"
echo "  terminal radio CPU: ${radio_cpu}% of one core"
echo "  difference:         $(awk -v a="$window_cpu" -v b="$radio_cpu" 'BEGIN { printf "%+.2f", a - b }') points"
echo "  peak memory: window client $(mib "$window_peak") ($(ratio "$window_peak")x the floor)," \
    "terminal radio $(mib "$radio_peak") ($(ratio "$radio_peak")x)," \
    "gst-launch-1.0 playbin $(mib "$gst_peak") (the floor)"
