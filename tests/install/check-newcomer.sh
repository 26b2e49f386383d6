#!/usr/bin/env bash
# A new user's first starts, as installed: an installed tree, a fresh home with a few songs in its
# music folder and no settings. The menu's command plays one of those songs with no key typed; a
# second start finds the service the first one started; the terminal radio plays the same way with
# no display; a second person on the computer gets a service, an account and music of their own
# and cannot read the first one's.
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
chmod 755 "$work"
xvfb_pid=""
cleanup() {
    [ -n "${window_pid:-}" ] && pkill -KILL -P "$window_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    pkill -TERM -f "^$work/prefix/bin/velmara" 2>/dev/null || true
    sleep 0.5
    pkill -KILL -f "^$work/prefix/bin/velmara" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "check-newcomer: $*" >&2
    for log in "$work"/*.log "$work"/home*/.local/state/velmara-service/service.log; do
        [ -f "$log" ] && { echo "--- $log" >&2; tail -n 40 "$log" >&2; }
    done
    exit 1
}
unset VELMARA_RESOURCE_DIR VELMARA_HOST DBUS_SESSION_BUS_ADDRESS

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
desktop="$prefix/share/applications/example.velmara.Velmara.desktop"
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
[ -n "$exec_line" ] || fail "the desktop entry has no Exec line"

# A home as a new user has it: the XDG folders, a music folder named in user-dirs.dirs, three songs
# (GStreamer encodes them; untagged, they are named after their folders), nothing of Velmara's.
make_home() {
    local home=$1
    mkdir -p "$home/.config" "$home/.local/share" "$home/.local/state" "$home/.cache" "$home/run" \
             "$home/Musik/Test Artist/First Album"
    chmod 700 "$home/run"
    echo 'XDG_MUSIC_DIR="$HOME/Musik"' >"$home/.config/user-dirs.dirs"
    for n in 1 2 3; do
        gst-launch-1.0 -q audiotestsrc num-buffers=$((44100 * 6 / 1024)) freq=$((220 * n)) ! audioconvert ! \
            vorbisenc ! oggmux ! filesink location="$home/Musik/Test Artist/First Album/0$n Song $n.ogg" \
            >/dev/null || fail "cannot make a test song"
    done
}
# Runs a command as a person of that home would: their folders, no session settings of ours.
home_environment() { # the paths are mktemp's, without spaces
    local home=$1
    echo "HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share" \
        "XDG_STATE_HOME=$home/.local/state XDG_CACHE_HOME=$home/.cache XDG_RUNTIME_DIR=$home/run" \
        "PATH=$prefix/bin:$PATH VELMARA_AUDIO_SINK=fakesink"
}
as_home() {
    local home=$1
    shift
    env $(home_environment "$home") "$@"
}
service_pids() { pgrep -f "^$prefix/bin/velmara-service --user" -u "$1" || true; }
wait_for() { # seconds, description, command...
    local seconds=$1 what=$2
    shift 2
    for _ in $(seq $((seconds * 10))); do
        "$@" && return 0
        sleep 0.1
    done
    fail "$what"
}

home="$work/home1"
make_home "$home"

# A display of its own, and a session bus as a desktop has; no systemd user manager, so the client
# starts the service as a process of its own.
exec 3< <(Xvfb -displayfd 1 -nolisten tcp -screen 0 1024x768x24 2>/dev/null)
xvfb_pid=$!
read -r -t 10 display <&3 || fail "Xvfb did not start"
export DISPLAY=":$display"

start_window() { # log
    # The session bus's own process is the job, and the window program its child.
    (exec env $(home_environment "$home") VELMARA_LOG="$1" dbus-run-session -- $exec_line) >>"$work/window.out" 2>&1 &
    window_pid=$!
}
# The window program itself ends, as closing its window would; the session bus around it ends with it.
stop_window() {
    pkill -TERM -P "$window_pid" velmara-window || true
    for _ in $(seq 200); do kill -0 "$window_pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$window_pid" 2>/dev/null && fail "the window did not end on SIGTERM"
    wait "$window_pid" || true
}
playing_in() { grep -q "Playing" "$1" 2>/dev/null; }
titled_by_the_artist() { xdotool search --name "Test Artist" >/dev/null 2>&1; }

# First start: nothing typed, and one of the folder's songs plays, named in the window's title. The
# window inherits a descriptor, as programs started from a shell or a desktop do; the service it starts
# must not keep it.
exec 7>"$work/inherited"
start_window "$work/window1.log"
exec 7>&-
wait_for 90 "the first start played nothing" playing_in "$work/window1.log"
wait_for 20 "the window does not name the folder's artist" titled_by_the_artist
description="$home/run/velmara/service"
[ "$(stat -c %a "$description")" = 600 ] || fail "the service description is not private"
[ "$(stat -c %a "$home/run/velmara")" = 700 ] || fail "the description's folder is not private"
account=$(sed -n 's/^account=//p' "$description")
[ "$(stat -c %a "$account")" = 600 ] || fail "the account file is not private"
first_service=$(service_pids "$(id -u)")
[ "$(wc -w <<<"$first_service")" = 1 ] || fail "not one service: $first_service"
! ls -l "/proc/$first_service/fd" | grep -q "$work/inherited" || fail "the service keeps a descriptor of the window's"
! grep -q "Welcome\|WELCOME\|SIGN_IN\b" "$work/window1.log" || fail "the first start asked to sign in"

# Second start: the same service, found rather than started again.
stop_window
start_window "$work/window2.log"
wait_for 60 "the second start played nothing" playing_in "$work/window2.log"
[ "$(service_pids "$(id -u)")" = "$first_service" ] || fail "the second start did not use the running service"
stop_window

# No display: the terminal radio plays the same music.
as_home "$home" env -u DISPLAY velmara --quit-after 1 >"$work/terminal.log" 2>&1 </dev/null ||
    fail "the terminal radio failed"
grep -q "Song [123]" "$work/terminal.log" || fail "the terminal radio played none of the folder's songs"
[ "$(service_pids "$(id -u)")" = "$first_service" ] || fail "the terminal radio started a second service"

# A second person: their own service, account and music. Run as another user where this can be
# (as root), so that the first one's files are shown to be out of their reach.
home2="$work/home2"
make_home "$home2"
mv "$home2/Musik/Test Artist" "$home2/Musik/Other Artist"
if [ "$(id -u)" = 0 ] && id nobody >/dev/null 2>&1; then
    chown -R nobody: "$home2"
    second=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)
    second_uid=$(id -u nobody)
    if "${second[@]}" cat "$account" >/dev/null 2>&1; then fail "another user can read the account file"; fi
    if "${second[@]}" cat "$description" >/dev/null 2>&1; then fail "another user can read the description"; fi
else
    second=()
    second_uid=$(id -u)
fi
as_home "$home2" env -u DISPLAY "${second[@]}" "$prefix/bin/velmara" --quit-after 1 >"$work/second.log" 2>&1 \
    </dev/null || fail "the second person's terminal radio failed"
grep -q "Other Artist\|Song [123]" "$work/second.log" || fail "the second person did not hear their own music"
[ -f "$home2/run/velmara/service" ] || fail "the second person's service has no description of its own"
second_service=$(sed -n 's/^pid=//p' "$home2/run/velmara/service")
[ "$second_service" != "$first_service" ] || fail "the second person shares the first one's service"
[ "$(stat -c %u "/proc/$second_service")" = "$second_uid" ] || fail "the second service does not run as its person"

echo "check-newcomer: the installed program played the folder's music on the first start, found its service again, played in the terminal, and kept a second person apart"
