#!/usr/bin/env bash
# The installed path's start to first sound: velmara-window with no service set, in a home of its
# own, on a private Xvfb with a session bus and no systemd user manager, into "fakesink sync=true".
# First sound is the sink's own log line for the first buffer it renders (GStreamer's basesink debug
# log), stamped as it arrives; start is just before the program is started.
#
#   1. SONGS songs already indexed, the own service running:      start -> first sound
#   2. the same, the service started by the client (first stop it): start -> first sound
#   3. a first start on BIG_SONGS songs (fresh data): start -> first sound, beside the bare scan of
#      the same folder (velmara-service --library on a fresh data folder: its "library scanned in" line)
#
# Songs are copies of a few short tones GStreamer encodes, each under a path of its own, so that the
# scan reads each one's tags as it would a real library's.
#
#   bench/own-service-first-sound.sh [BUILD_DIR] [RUNS]   (SONGS=1000, BIG_SONGS=10000; KEEP=1 keeps logs)
set -euo pipefail
runs=${2:-5}
name=own-service-first-sound
source "$(dirname "$0")/window-bench-setup.sh"
bench_setup "${1:-build}" --with-service
window="$build/velmara-window"
songs=${SONGS:-1000}
big_songs=${BIG_SONGS:-10000}
if [ "${KEEP:-}" = 1 ]; then
    keep=$(mktemp -d)
    trap 'cp -r "$work"/*.log "$keep"/ 2>/dev/null; echo "logs in $keep"; pkill -f "$service --user" || true; bench_cleanup' EXIT
else
    trap 'pkill -f "$service --user" || true; bench_cleanup' EXIT
fi
bench_start_xvfb
export GST_DEBUG=basesink:5 GST_DEBUG_NO_COLOR=1 VELMARA_AUDIO_SINK="fakesink sync=true"
first_sound='basesink.*<fakesink[^>]*> rendering object'

# A folder of count songs: Artist NN/Album NN/NN Song.ogg, copies of ten encoded tones.
make_library() {
    local folder=$1 count=$2 i
    mkdir -p "$work/tones"
    for i in $(seq 0 9); do
        [ -f "$work/tones/$i.ogg" ] || env -u GST_DEBUG gst-launch-1.0 -q audiotestsrc num-buffers=$((44100 * 20 / 1024)) \
            freq=$((220 + 40 * i)) ! audioconvert ! vorbisenc ! oggmux ! filesink location="$work/tones/$i.ogg"
    done
    for i in $(seq 1 "$count"); do
        local dir="$folder/Artist $((i % 97))/Album $((i % 331))"
        mkdir -p "$dir"
        cp "$work/tones/$((i % 10)).ogg" "$dir/$i Song $i.ogg"
    done
}

wait_for_line() {
    local file=$1 pattern=$2 pid=$3 stamp=""
    for _ in $(seq 1 60000); do
        stamp=$(grep -m1 -E "$pattern" "$file" 2>/dev/null | cut -d' ' -f1 || true)
        [ -n "$stamp" ] && { echo "$stamp"; return 0; }
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.01
    done
    echo "$name: no line '$pattern' in $file" >&2
    tail -n 30 "$file" >&2
    return 1
}
# Points the XDG folders at a home of the bench's with the music folder given.
use_home() {
    local home=$1 music=$2
    export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_STATE_HOME="$home/state"
    export XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/run"
    mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
    echo "XDG_MUSIC_DIR=\"$music\"" >"$XDG_CONFIG_HOME/user-dirs.dirs"
}
# One start of the window: prints milliseconds from start to first sound.
first_sound_ms() {
    local log=$1 start end pid
    start=${EPOCHREALTIME/./}
    "$window" --log - 2> >(stamp_lines "$log") >/dev/null &
    pid=$!
    bench_pids=("$pid")
    end=$(wait_for_line "$log" "$first_sound" "$pid")
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    bench_pids=()
    echo $(((end - start) / 1000))
}
stop_own_service() {
    local pid
    pid=$(sed -n 's/^pid=//p' "$XDG_RUNTIME_DIR/velmara/service" 2>/dev/null || true)
    [ -n "$pid" ] || return 0
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.05; done
}
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : int((a[NR / 2] + a[NR / 2 + 1]) / 2)}'; }

echo "$name: making $songs songs"
make_library "$work/music" "$songs"
use_home "$work/home" "$work/music"
# A first start indexes the folder and links the handset; the data-charges warning is off, as for a
# listener who has seen it once.
first_sound_ms "$work/index.log" >/dev/null
registry="$XDG_STATE_HOME/velmara/registry"
grep -q '^skipWarning=' "$registry" 2>/dev/null || echo 'skipWarning=d:1' >>"$registry"
for _ in $(seq 1 600); do
    grep -q '"scanning":false' <(exec 5<>"/dev/tcp/127.0.0.1/$(sed -n 's/^http_port=//p' "$XDG_RUNTIME_DIR/velmara/service")"
        printf 'GET /own/status HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n' >&5; cat <&5) && break
    sleep 0.5
done

running=() started=()
for run in $(seq 1 "$runs"); do
    running+=("$(first_sound_ms "$work/running-$run.log")")
    stop_own_service
    started+=("$(first_sound_ms "$work/started-$run.log")")
done
echo "$songs songs indexed, service running:     median $(printf '%s\n' "${running[@]}" | median) ms (${running[*]})"
echo "$songs songs indexed, service started:     median $(printf '%s\n' "${started[@]}" | median) ms (${started[*]})"
stop_own_service

echo "$name: making $big_songs songs"
make_library "$work/big" "$big_songs"
bare=() first=()
for run in $(seq 1 "$runs"); do
    rm -rf "$work/bare-data"
    env -u GST_DEBUG "$service" --data "$work/bare-data" --library "$work/big" --analysis-threads 0 >"$work/bare-ready" 2>"$work/bare-$run.log" &
    bare_pid=$!
    for _ in $(seq 1 6000); do grep -q '^ready ' "$work/bare-ready" && break; sleep 0.1; done
    kill "$bare_pid"; wait "$bare_pid" 2>/dev/null || true
    bare+=("$(sed -n 's/.*library scanned in \([0-9.]*\) s.*/\1/p' "$work/bare-$run.log" | head -n1 | awk '{print int($1 * 1000)}')")
    rm -rf "$work/first-home"
    use_home "$work/first-home" "$work/big"
    first+=("$(first_sound_ms "$work/first-$run.log")")
    stop_own_service
done
echo "first start on $big_songs songs:        median $(printf '%s\n' "${first[@]}" | median) ms (${first[*]})"
echo "bare scan of the same folder:        median $(printf '%s\n' "${bare[@]}" | median) ms (${bare[*]})"
