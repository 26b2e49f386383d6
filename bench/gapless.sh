#!/usr/bin/env bash
# The silence between two tracks, measured from the audio itself: the terminal radio plays 2-second
# tracks from the stand-in service on loopback into "fakesink sync=true", and for every change the
# sink's own log gives the clock time at which the last sample of one track ends and the first
# sample of the next is due. gst-play-1.0 --gapless plays the same files the same way beside it.
#
#   bench/gapless.sh [BUILD_DIR] [CHANGES]      (KEEP=1 keeps the logs and prints where they are)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
changes=${2:-20}
work=$(mktemp -d)
trap 'kill $service_pid 2>/dev/null || true; [ "${KEEP:-}" = 1 ] && echo "logs in $work" || rm -rf "$work"' EXIT

"$build/service/velmara-service" --data "$work/data" --track-seconds 2 --ad-every 0 >"$work/ready" 2>/dev/null &
service_pid=$!
for _ in $(seq 1 100); do grep -q '^ready ' "$work/ready" && break; sleep 0.1; done
line=$(cat "$work/ready")
field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<"$line"; }

# Every buffer the sink renders logs its running time ("got times start: S, stop: E") and then the
# clock time it waits for ("time T, base_time B"); a new track begins at a stream-start event.
export GST_DEBUG=basesink:6 GST_DEBUG_NO_COLOR=1
export XDG_STATE_HOME="$work/state" XDG_DATA_HOME="$work/state/data" VELMARA_PASSWORD="$(field password)"
GST_DEBUG_FILE="$work/radio.gst" "$build/velmara" --terminal --host 127.0.0.1 \
    --http-port "$(field http)" --https-port "$(field https)" --ca "$(field ca)" --user "$(field demo)" \
    --audio-sink 'fakesink sync=true' --quit-after $((changes + 1)) --log "$work/radio.log" \
    </dev/null >/dev/null

# The same files, in the order the radio played them.
grep -o -e 'playing http[^ ]*' -e 'prepareNextURL: http[^ ]*' "$work/radio.log" | sed 's/^[^ ]* //' \
    | head -n $((changes + 1)) >"$work/urls"
GST_DEBUG_FILE="$work/play.gst" gst-play-1.0 --gapless --no-interactive --audiosink 'fakesink sync=true' \
    $(cat "$work/urls") </dev/null >/dev/null

gaps() {
    awk -v changes="$changes" -v detail="${KEEP:-}" '
    function seconds(text,    p) { split(text, p, ":"); return p[1] * 3600 + p[2] * 60 + p[3] }
    /<fakesink[^>]*> received event .* stream-start event/ { if (ended != "") pending = 1; next }
    /gst_base_sink_get_sync_times:<fakesink/ {
        match($0, /start: [0-9:.]+, stop: [0-9:.]+/); split(substr($0, RSTART, RLENGTH), f, /[ ,]+/)
        duration = seconds(f[4]) - seconds(f[2]); next
    }
    /gst_base_sink_wait_clock:<fakesink/ {
        match($0, /time [0-9:.]+, base_time [0-9:.]+/); split(substr($0, RSTART, RLENGTH), f, /[ ,]+/)
        due = seconds(f[2]) + seconds(f[4])
        if (pending && n < changes) { gap[++n] = (due - ended) * 1000; pending = 0; if (detail) printf "change %d: %.1f ms\n", n, gap[n] > "/dev/stderr" }
        ended = due + duration
    }
    END {
        if (n == 0) { print "no track change seen"; exit }
        for (i = 2; i <= n; ++i) for (j = i; j > 1 && gap[j - 1] > gap[j]; --j) { t = gap[j]; gap[j] = gap[j - 1]; gap[j - 1] = t }
        printf "%d changes, gap median %.1f ms, worst %.1f ms, best %.1f ms", n, gap[int((n + 1) / 2)], gap[n], gap[1]
    }' "$1"
}
echo "terminal radio:         $(gaps "$work/radio.gst")"
echo "gst-play-1.0 --gapless: $(gaps "$work/play.gst")"
