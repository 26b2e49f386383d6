#!/usr/bin/env bash
# Whole-program figures of the window client on a private Xvfb: time from process start to its
# window on screen, CPU used while nothing changes (the data-charges warning left alone), and peak
# memory. No service is needed: the warning screen asks nothing of it.
#
#   bench/window-idle.sh [BUILD_DIR] [IDLE_SECONDS]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
idle_seconds=${2:-10}
client="$build/velmara"
[ -x "$client" ] || { echo "window-idle: $client is missing; build first" >&2; exit 1; }
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || { echo "window-idle: needs Xvfb and xdotool" >&2; exit 1; }

work=$(mktemp -d)
xvfb_pid=""
client_pid=""
cleanup() {
    [ -n "$client_pid" ] && kill "$client_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

exec 3<> "$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 1 100); do
    display=$(head -n1 "$work/display" 2>/dev/null || true)
    [ -n "$display" ] && break
    sleep 0.1
done
[ -n "${display:-}" ] || { echo "window-idle: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display" XDG_STATE_HOME="$work/state" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

ticks=$(getconf CLK_TCK)
start=$(date +%s%N)
"$client" --audio-sink fakesink --host 127.0.0.1 --http-port 9 --https-port 9 &
client_pid=$!
xdotool search --sync --onlyvisible --name '^Velmara$' >/dev/null
shown=$(date +%s%N)
echo "window on screen after $(( (shown - start) / 1000000 )) ms"

cpu() { awk '{ print $14 + $15 }' "/proc/$client_pid/stat"; }
sleep 2
before=$(cpu)
sleep "$idle_seconds"
after=$(cpu)
echo "idle CPU over ${idle_seconds} s: $(awk -v t=$((after - before)) -v hz="$ticks" -v s="$idle_seconds" \
    'BEGIN { printf "%.2f%% of one core", 100 * t / hz / s }')"
echo "peak memory: $(awk '/VmHWM/ { printf "%.1f MiB", $2 / 1024 }' "/proc/$client_pid/status")"
