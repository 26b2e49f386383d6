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
build=$(cd "${1:-build}" && pwd)
runs=${2:-10}
client="$build/velmara"
service="$build/service/velmara-service"
for binary in "$client" "$service"; do
    [ -x "$binary" ] || { echo "window-signin: $binary is missing; build first" >&2; exit 1; }
done
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || { echo "window-signin: needs Xvfb and xdotool" >&2; exit 1; }

work=$(mktemp -d)
xvfb_pid=""
service_pid=""
client_pid=""
cleanup() {
    [ -n "$client_pid" ] && kill "$client_pid" 2>/dev/null || true
    [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

"$service" --data "$work/service" --track-seconds 2 --ad-every 0 >"$work/ready" 2>/dev/null &
service_pid=$!
for _ in $(seq 1 300); do grep -q '^ready ' "$work/ready" && break; sleep 0.1; done
line=$(cat "$work/ready")
field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<"$line"; }
[ -n "$(field https)" ] || { echo "window-signin: the service did not start" >&2; exit 1; }

exec 3<> "$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 1 100); do
    display=$(head -n1 "$work/display" 2>/dev/null || true)
    [ -n "$display" ] && break
    sleep 0.1
done
[ -n "${display:-}" ] || { echo "window-signin: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display" XDG_STATE_HOME="$work/state" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run"
export XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
common=(--host 127.0.0.1 --http-port "$(field http)" --https-port "$(field https)" --ca "$(field ca)"
        --audio-sink fakesink)

# Signing in by e-mail links the handset; one track is enough.
VELMARA_PASSWORD="$(field password)" "$client" --terminal "${common[@]}" --user "$(field demo)" --quit-after 1 \
    </dev/null >/dev/null 2>&1
registry="$XDG_STATE_HOME/velmara/registry"
mkdir -p "$(dirname "$registry")"
[ -f "$registry" ] || printf '# Velmara registry\n' >"$registry"
grep -q '^skipWarning=' "$registry" || echo 'skipWarning=d:1' >>"$registry"

# One admin request to the service, over bash's own TCP (curl may not be installed).
admin_post() {
    exec 5<>"/dev/tcp/127.0.0.1/$(field http)"
    printf 'POST %s HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n%s' \
        "$1" "${#2}" "$2" >&5
    cat <&5 >/dev/null
    exec 5>&-
}

# Runs the client RUNS times and prints the times under the label.
measure() {
    local label=$1 times=() run log start end
    for run in $(seq 1 "$runs"); do
        log="$work/$label-$run.log"
        start=$(date +%s%N)
        "$client" "${common[@]}" --log "$log" &
        client_pid=$!
        until grep -q 'LoginScreen: signed in' "$log" 2>/dev/null; do
            kill -0 "$client_pid" 2>/dev/null || { echo "window-signin: the client ended; its log:" >&2; cat "$log" >&2; exit 1; }
            sleep 0.005
        done
        end=$(date +%s%N)
        grep -q 'page DEVICE_LOGIN' "$log" || { echo "window-signin: run $run did not sign in by the handset" >&2; exit 1; }
        kill "$client_pid"
        wait "$client_pid" 2>/dev/null || true
        client_pid=""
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
