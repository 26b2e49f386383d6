#!/usr/bin/env bash
# Soak test of the terminal radio's memory: the radio plays many tracks from the stand-in service on
# loopback (1-second tracks into a plain "fakesink", so a track takes a fraction of a second) and
# its peak memory after a short run is compared with that after a long one. A radio whose memory
# stays flat shows the same peak after 1,000 tracks as after 100.
#
#   bench/soak-terminal-radio.sh [OPTION]... [BUILD_DIR [TRACKS]...]
#       Peak RSS (from /usr/bin/time -v) and wall time of one run per track count (default 100 and
#       1000), and the growth from the first count to the last. Exit 1 when it exceeds the limit.
#   bench/soak-terminal-radio.sh --sample SECONDS [OPTION]... [BUILD_DIR [TRACKS]]
#       One run (default 1000 tracks, 0 plays until Ctrl+C) with the radio's RSS read from
#       /proc/PID/status every SECONDS beside the number of tracks it has announced.
#
# Options:
#   --max-growth MIB   growth in peak RSS allowed from the first count to the last (default 5)
#   --ad-every N       passed to the service: every N-th playlist leads with an audio ad (default 3)
#   --timeout SECONDS  give up on one run after this long (default 120 + 3 per track)
#   --keep             keep the work folder (service log, radio output) and print where it is
#
# The build folder must hold velmara and service/velmara-service; nothing is built here. The radio
# gets its own state and data folders, so the user's own registry and data are left alone.
set -euo pipefail

usage() {
    sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'
    exit 2
}
fail() {
    echo "soak-terminal-radio: $*" >&2
    exit 1
}

sample_every=""
max_growth=5
ad_every=3
timeout_seconds=""
keep=false
while [ $# -gt 0 ]; do
    case "$1" in
    --sample) sample_every=${2:?--sample needs SECONDS}; shift 2 ;;
    --max-growth) max_growth=${2:?--max-growth needs MIB}; shift 2 ;;
    --ad-every) ad_every=${2:?--ad-every needs N}; shift 2 ;;
    --timeout) timeout_seconds=${2:?--timeout needs SECONDS}; shift 2 ;;
    --keep) keep=true; shift ;;
    -h | --help) usage ;;
    --) shift; break ;;
    -*) echo "soak-terminal-radio: unknown option $1" >&2; usage ;;
    *) break ;;
    esac
done

build_arg=${1:-build}
shift || true
[ -d "$build_arg" ] || fail "no build folder '$build_arg'"
build=$(cd "$build_arg" && pwd)
if [ $# -gt 0 ]; then
    counts=("$@")
elif [ -n "$sample_every" ]; then
    counts=(1000)
else
    counts=(100 1000)
fi
for n in "${counts[@]}"; do
    [[ "$n" =~ ^[0-9]+$ ]] || fail "a track count must be a whole number, not '$n'"
done
[ -z "$sample_every" ] || [[ "$sample_every" =~ ^[0-9]+([.][0-9]+)?$ ]] || fail "--sample needs a number of seconds"
[ -n "$sample_every" ] || [ "${counts[0]}" -gt 0 ] || fail "a peak run needs a track count above 0"
[ -n "$sample_every" ] || [ -x /usr/bin/time ] || fail "/usr/bin/time is missing (Debian package 'time')"

service_bin="$build/service/velmara-service"
client_bin="$build/velmara"
for bin in "$service_bin" "$client_bin"; do
    [ -x "$bin" ] || fail "$bin is missing; build the targets velmara and velmara-service first"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/velmara-soak.XXXXXX")
service_pid=""
radio_pid=""
cleanup() {
    local status=$?
    trap - EXIT INT TERM
    [ -z "$radio_pid" ] || kill "$radio_pid" 2>/dev/null || true
    [ -z "$radio_pid" ] || wait "$radio_pid" 2>/dev/null || true
    [ -z "$service_pid" ] || kill "$service_pid" 2>/dev/null || true
    [ -z "$service_pid" ] || wait "$service_pid" 2>/dev/null || true
    # A failed run keeps what it wrote; an interrupted one (Ctrl+C ends a sample run) does not.
    if $keep || [ $status -eq 1 ]; then
        echo "soak-terminal-radio: the service log and the radio's output are in $work" >&2
    else
        rm -rf "$work"
    fi
    exit $status
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The service makes its catalogue on the first start, which takes a while on a busy machine.
"$service_bin" --data "$work/service-data" --track-seconds 1 --ad-every "$ad_every" \
    >"$work/ready" 2>"$work/service.log" &
service_pid=$!
for _ in $(seq 1 1200); do
    grep -q '^ready ' "$work/ready" && break
    kill -0 "$service_pid" 2>/dev/null || fail "the service ended before it was ready; see $work/service.log"
    sleep 0.1
done
line=$(grep '^ready ' "$work/ready") || fail "the service did not report ready within 120 s"
field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<"$line"; }
export VELMARA_PASSWORD
VELMARA_PASSWORD=$(field password)
radio_args=(--terminal --host 127.0.0.1 --http-port "$(field http)" --https-port "$(field https)"
    --ca "$(field ca)" --user "$(field demo)" --audio-sink fakesink)

track_mark=$(printf '\xe2\x96\xb6') # the radio starts each track's line with U+25B6
tracks_announced() { grep -c -F "$track_mark" "$1" 2>/dev/null || true; }

# Each run starts as a fresh install: its own registry and data folder.
use_fresh_state() {
    export XDG_STATE_HOME="$work/state-$1" XDG_DATA_HOME="$work/state-$1/data"
    export XDG_CONFIG_HOME="$work/state-$1/config"
}

limit_for() { echo "${timeout_seconds:-$((120 + 3 * $1))}"; }

# Fails with the end of the radio's output when a run did not end as asked.
check_run() {
    local n=$1 status=$2 out=$3 err=$4
    if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
        fail "the radio had not played $n tracks after $(limit_for "$n") s (announced $(tracks_announced "$out"))"
    fi
    if [ "$status" -ne 0 ]; then
        tail -n 5 "$out" "$err" >&2 || true
        fail "the radio ended with status $status after $(tracks_announced "$out") tracks"
    fi
}

kib_of() { sed -n "s/^$1:[[:space:]]*\([0-9]*\) kB/\1/p" "/proc/$2/status" 2>/dev/null; }

if [ -n "$sample_every" ]; then
    n=${counts[0]}
    use_fresh_state sample
    out="$work/radio-sample.out" err="$work/radio-sample.err"
    quit_after=()
    [ "$n" -eq 0 ] || quit_after=(--quit-after "$n")
    "$client_bin" "${radio_args[@]}" "${quit_after[@]}" </dev/null >"$out" 2>"$err" &
    radio_pid=$!
    echo "terminal radio, $([ "$n" -gt 0 ] && echo "$n tracks" || echo "until Ctrl+C"), RSS every ${sample_every} s (pid $radio_pid)"
    # KiB/track: RSS growth per track since the first sample with a track playing (past sign-in and
    # start-up), and since the sample before.
    printf '%8s %7s %9s %9s %12s %12s\n' seconds tracks "RSS MiB" "peak MiB" "KiB/track" "recent"
    start=$SECONDS
    first_tracks="" first_rss="" last_tracks="" last_rss=""
    while kill -0 "$radio_pid" 2>/dev/null; do
        if [ "$n" -gt 0 ] && [ $((SECONDS - start)) -gt "$(limit_for "$n")" ]; then
            fail "the radio had not played $n tracks after $(limit_for "$n") s (announced $(tracks_announced "$out"))"
        fi
        rss=$(kib_of VmRSS "$radio_pid") hwm=$(kib_of VmHWM "$radio_pid")
        [ -n "$rss" ] || break
        tracks=$(tracks_announced "$out")
        if [ -z "$first_tracks" ] && [ "$tracks" -gt 0 ]; then
            first_tracks=$tracks first_rss=$rss
        fi
        awk -v e=$((SECONDS - start)) -v t="$tracks" -v r="$rss" -v h="$hwm" \
            -v ft="${first_tracks:-0}" -v fr="${first_rss:-0}" -v lt="${last_tracks:-0}" -v lr="${last_rss:-0}" '
            function per(t0, r0) { return t0 > 0 && t > t0 ? sprintf("%.1f", (r - r0) / (t - t0)) : "-" }
            BEGIN { printf "%8d %7d %9.1f %9.1f %12s %12s\n", e, t, r / 1024, h / 1024, per(ft, fr), per(lt, lr) }'
        [ "$tracks" -eq 0 ] || { last_tracks=$tracks last_rss=$rss; }
        sleep "$sample_every"
    done
    set +e
    wait "$radio_pid"
    status=$?
    set -e
    radio_pid=""
    [ "$n" -eq 0 ] || check_run "$n" "$status" "$out" "$err"
    echo "ended after $((SECONDS - start)) s, $(tracks_announced "$out") tracks announced"
    exit 0
fi

echo "terminal radio against the stand-in service on loopback: 1-second tracks, audio sink fakesink"
peaks=()
for n in "${counts[@]}"; do
    use_fresh_state "$n"
    out="$work/radio-$n.out" err="$work/radio-$n.err" report="$work/time-$n"
    set +e
    # timeout stays small and the radio is its only child, so the peak reported is the radio's.
    /usr/bin/time -v -o "$report" timeout --kill-after=10 "$(limit_for "$n")" \
        "$client_bin" "${radio_args[@]}" --quit-after "$n" </dev/null >"$out" 2>"$err"
    status=$?
    set -e
    check_run "$n" "$status" "$out" "$err"
    peak=$(sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): \([0-9]*\)$/\1/p' "$report")
    wall=$(sed -n 's/^[[:space:]]*Elapsed (wall clock) time (h:mm:ss or m:ss): \(.*\)$/\1/p' "$report")
    [ -n "$peak" ] || fail "no peak memory in /usr/bin/time's report $report"
    peaks+=("$peak")
    awk -v n="$n" -v p="$peak" -v w="$wall" -v a="$(tracks_announced "$out")" \
        'BEGIN { printf "%6d tracks: peak RSS %7.1f MiB, wall %s (%d track lines)\n", n, p / 1024, w, a }'
done

[ "${#counts[@]}" -gt 1 ] || exit 0
first=${counts[0]} last=${counts[-1]}
awk -v f="$first" -v l="$last" -v a="${peaks[0]}" -v b="${peaks[-1]}" -v m="$max_growth" 'BEGIN {
    growth = (b - a) / 1024
    printf "peak RSS after %d tracks minus after %d: %+.1f MiB (%+.1f KiB per track); allowed %s MiB\n",
        l, f, growth, (l > f ? (b - a) / (l - f) : 0), m
    if (growth > m)
        exit 1
}' || fail "memory grew more than $max_growth MiB from $first to $last tracks"
