# Shared by the window bench scripts (sourced, not run): a work folder removed at the end, the
# stand-in service on loopback, a private Xvfb and the client's own folders in the work folder.
#
#   name=window-x; source "$(dirname "$0")/window-bench-setup.sh"
#   bench_setup BUILD_DIR [--with-service]   # checks the programs; sets build, client, service, work
#   bench_start_service ARGS...              # waits for the ready line; field http|https|ca|demo|password
#   bench_start_xvfb                         # exports DISPLAY, the XDG folders and a session bus
#   bench_pids+=("$pid")                     # stopped, in this order, before the service and Xvfb
#   bench_link_handset COMMON_ARGS...        # one terminal-radio run links the handset to the demo account
#   admin_post PATH JSON                     # one admin request to the service
#   stamp_lines FILE                         # standard input to FILE, each line led by the wall clock

bench_pids=()
service_pid=""
xvfb_pid=""
bus_pid=""

bench_cleanup() {
    # The programs first, while their display and service are still there.
    local pid
    for pid in "${bench_pids[@]}"; do
        [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
    done
    for pid in "$service_pid" "$bus_pid" "$xvfb_pid"; do
        [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$work"
}

bench_setup() {
    build=$(cd "${1:-build}" && pwd)
    client="$build/velmara"
    service="$build/service/velmara-service"
    local binaries=("$client")
    [ "${2:-}" = --with-service ] && binaries+=("$service")
    local binary
    for binary in "${binaries[@]}"; do
        [ -x "$binary" ] || { echo "$name: $binary is missing; build first" >&2; exit 1; }
    done
    command -v Xvfb >/dev/null && command -v xdotool >/dev/null || { echo "$name: needs Xvfb and xdotool" >&2; exit 1; }
    command -v dbus-daemon >/dev/null || { echo "$name: needs dbus-daemon" >&2; exit 1; }
    work=$(mktemp -d)
    trap bench_cleanup EXIT
}

bench_start_service() {
    "$service" --data "$work/service" "$@" >"$work/ready" 2>"$work/service.log" &
    service_pid=$!
    local attempt
    for attempt in $(seq 1 1200); do grep -q '^ready ' "$work/ready" && break; sleep 0.1; done
    line=$(cat "$work/ready")
    [ -n "$(field https)" ] || { echo "$name: the service did not start" >&2; exit 1; }
}

field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<"$line"; }

bench_start_xvfb() {
    exec 3<> "$work/display"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 2>/dev/null &
    xvfb_pid=$!
    local display="" attempt
    for attempt in $(seq 1 100); do
        display=$(head -n1 "$work/display" 2>/dev/null || true)
        [ -n "$display" ] && break
        sleep 0.1
    done
    [ -n "$display" ] || { echo "$name: Xvfb did not start" >&2; exit 1; }
    export DISPLAY=":$display" XDG_STATE_HOME="$work/state" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run"
    export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
    mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
    bench_start_session_bus
}

# A desktop session has a D-Bus session bus. Without one, GIO and SDL would each try to start one
# (dbus-launch) at every start of the client, which no start on a desktop pays.
bench_start_session_bus() {
    dbus-daemon --session --nofork --nopidfile --print-address=1 >"$work/bus" 2>/dev/null &
    bus_pid=$!
    local attempt
    for attempt in $(seq 1 100); do [ -s "$work/bus" ] && break; sleep 0.05; done
    DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus")
    [ -n "$DBUS_SESSION_BUS_ADDRESS" ] || { echo "$name: dbus-daemon gave no address" >&2; exit 1; }
    export DBUS_SESSION_BUS_ADDRESS
}

# Signing in by e-mail links the handset and remembers the station; one track is enough. The
# data-charges warning is switched off, as a listener who has seen it once has.
bench_link_handset() {
    VELMARA_PASSWORD="$(field password)" "$client" --terminal "$@" --audio-sink fakesink --user "$(field demo)" \
        --quit-after 1 </dev/null >/dev/null 2>&1
    local registry="$XDG_STATE_HOME/velmara/registry"
    mkdir -p "$(dirname "$registry")"
    [ -f "$registry" ] || printf '# Velmara registry\n' >"$registry"
    grep -q '^skipWarning=' "$registry" || echo 'skipWarning=d:1' >>"$registry"
}

# Copies standard input to the file, each line led by the wall clock in microseconds.
stamp_lines() {
    local line
    while IFS= read -r line; do
        printf '%s %s\n' "${EPOCHREALTIME/./}" "$line"
    done >"$1"
}

# One admin request to the service, over bash's own TCP (curl may not be installed).
admin_post() {
    exec 5<>"/dev/tcp/127.0.0.1/$(field http)"
    printf 'POST %s HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n%s' \
        "$1" "${#2}" "$2" >&5
    cat <&5 >/dev/null
    exec 5>&-
}
