#!/usr/bin/env bash
# Time from process start to the station list for a handset the service already links to the demo
# account, against the stand-in service on loopback, on a private Xvfb: once as a listener who sees
# the splash banner (held at least 2 s), once as a web subscriber (no banner). The handset is linked once
# by a terminal-radio run; then each window run is timed from just before the client is started to
# the login screen's hand-over line in its debug log ("LoginScreen: signed in ..."), which is
# written right before the station list is switched to. The log is polled every 5 ms.
#
#   bench/window-signin.sh [BUILD_DIR] [RUNS]
set -euo pipefail
runs=${2:-10}
name=window-signin
source "$(dirname "$0")/window-bench-setup.sh"
bench_setup "${1:-build}" --with-service
bench_start_service --track-seconds 2 --ad-every 0
bench_start_xvfb
common=(--host 127.0.0.1 --http-port "$(field http)" --https-port "$(field https)" --ca "$(field ca)"
        --audio-sink fakesink)

bench_link_handset --host 127.0.0.1 --http-port "$(field http)" --https-port "$(field https)" --ca "$(field ca)"

# Runs the client RUNS times and prints the times under the label.
measure() {
    local label=$1 times=() run log start end
    for run in $(seq 1 "$runs"); do
        log="$work/$label-$run.log"
        start=$(date +%s%N)
        "$client" "${common[@]}" --log "$log" &
        client_pid=$!
        bench_pids=("$client_pid")
        until grep -q 'LoginScreen: signed in' "$log" 2>/dev/null; do
            kill -0 "$client_pid" 2>/dev/null || { echo "window-signin: the client ended; its log:" >&2; cat "$log" >&2; exit 1; }
            sleep 0.005
        done
        end=$(date +%s%N)
        grep -q 'page DEVICE_LOGIN' "$log" || { echo "window-signin: run $run did not sign in by the handset" >&2; exit 1; }
        kill "$client_pid"
        wait "$client_pid" 2>/dev/null || true
        client_pid=""
        bench_pids=()
        times+=($(( (end - start) / 1000000 )))
    done
    printf '%s\n' "${times[@]}" | sort -n | awk -v label="$label" '
        { t[NR] = $1; sum += $1 }
        END { printf "%-40s median %5d ms, min %5d ms, max %5d ms, mean %5.0f ms (%d runs)\n",
              label ":", t[int((NR + 1) / 2)], t[1], t[NR], sum / NR, NR }'
}

echo "start to station list, linked handset, stand-in service on loopback:"
# A listener who is no web subscriber sees the splash banner, which stays at least 2 s.
measure "with the splash banner (2 s at least)"
admin_post /admin/account "{\"username\": \"$(field demo)\", \"webSubscriber\": true}"
measure "web subscriber (no banner)"
