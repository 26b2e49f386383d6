#!/usr/bin/env bash
# Whole-program figures of the window client on a private Xvfb: time from process start to its
# window on screen, CPU used while nothing changes (the data-charges warning left alone), and peak
# memory. No service is needed: the warning screen asks nothing of it.
#
#   bench/window-idle.sh [BUILD_DIR] [IDLE_SECONDS]
set -euo pipefail
idle_seconds=${2:-10}
name=window-idle
source "$(dirname "$0")/window-bench-setup.sh"
bench_setup "${1:-build}"
bench_start_xvfb

ticks=$(getconf CLK_TCK)
start=$(date +%s%N)
"$client" --audio-sink fakesink --host 127.0.0.1 --http-port 9 --https-port 9 &
client_pid=$!
bench_pids+=("$client_pid")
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
