#!/usr/bin/env bash
# Whole-program figures for the terminal radio, measured with /usr/bin/time against the stand-in
# service on loopback: peak memory and CPU while it plays 60 s of audio (three 20-second tracks into
# "fakesink sync=true"), beside gst-launch-1.0 playing one of the same tracks the same way.
#
#   bench/terminal_radio.sh [BUILD_DIR]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
work=$(mktemp -d)
trap 'kill $service_pid 2>/dev/null || true; rm -rf "$work"' EXIT

"$build/service/velmara-service" --data "$work/data" --track-seconds 20 --ad-every 0 >"$work/ready" 2>/dev/null &
service_pid=$!
for _ in $(seq 1 100); do grep -q '^ready ' "$work/ready" && break; sleep 0.1; done
line=$(cat "$work/ready")
field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<"$line"; }

export XDG_STATE_HOME="$work/state" XDG_DATA_HOME="$work/state/data" VELMARA_PASSWORD="$(field password)"
/usr/bin/time -f '%e %U %S %M' -o "$work/radio.time" "$build/velmara" --terminal --host 127.0.0.1 \
    --http-port "$(field http)" --https-port "$(field https)" --ca "$(field ca)" --user "$(field demo)" \
    --audio-sink 'fakesink sync=true' --quit-after 3 </dev/null >/dev/null
read -r elapsed user system peak <"$work/radio.time"

# The first track of the catalogue, as the service serves it to the client.
url="http://127.0.0.1:$(field http)/media/audio/1-hq.ogg"
/usr/bin/time -f '%e %U %S %M' -o "$work/gst.time" gst-launch-1.0 -q playbin uri="$url" \
    audio-sink='fakesink sync=true' video-sink=fakesink >/dev/null
read -r gst_elapsed gst_user gst_system gst_peak <"$work/gst.time"

awk -v e="$elapsed" -v u="$user" -v s="$system" -v m="$peak" \
    -v ge="$gst_elapsed" -v gu="$gst_user" -v gs="$gst_system" -v gm="$gst_peak" 'BEGIN {
    printf "terminal radio, 3 tracks (sign-in included): %.1f s wall, CPU %.2f s (%.1f%% of one core), peak RSS %d KiB\n", e, u + s, 100 * (u + s) / e, m
    printf "gst-launch-1.0 playbin, 1 track:             %.1f s wall, CPU %.2f s (%.1f%% of one core), peak RSS %d KiB\n", ge, gu + gs, 100 * (gu + gs) / ge, gm
    printf "peak memory, terminal radio / gst-launch-1.0: %.2fx\n", m / gm
}'
