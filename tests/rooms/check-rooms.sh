#!/usr/bin/env bash
# Each room of the service and of the client's top may include only rooms below it (and itself):
# a lower room that reached up would tie what it owns to what uses it. A program's main.cpp puts the
# rooms together and may use them all. Prints every include that runs the wrong way and fails when
# there is one.
set -euo pipefail
cd "$(dirname "$0")/../.."

# The order of the rooms, lowest first; rooms on one line share a level and may not include
# each other.
declare -A level=(
    [service/common]=0
    [service/store]=1 [service/sound]=1
    [service/catalogue]=2
    [service/library]=3
    [service/media]=4
    [service/rpc]=5
    [service]=6
    [app/desktop]=0
    [app]=1
    [app/terminal]=2 [app/window]=2
)

room_of() { # the room of a file or an included path: its folder, if that folder is a room
    local folder
    folder=$(dirname "$1")
    [[ -n ${level[$folder]+set} ]] && echo "$folder"
    return 0
}

faults=0
while IFS= read -r file; do
    from=$(room_of "$file")
    [[ -z $from || $(basename "$file") == main.cpp ]] && continue
    while IFS= read -r included; do
        to=$(room_of "$included")
        [[ -z $to || $to == "$from" ]] && continue
        if (( level[$to] >= level[$from] )); then
            echo "$file includes $included: $to is not below $from"
            faults=$((faults + 1))
        fi
    done < <(sed -n 's/^#include "\(\(service\|app\)\/[^"]*\)"/\1/p' "$file")
done < <(git ls-files --cached --others --exclude-standard 'service/*.h' 'service/*.cpp' 'app/*.h' 'app/*.cpp' | grep -v '^service/tests/')

if (( faults > 0 )); then
    echo "$faults include(s) run from a lower room to a higher one"
    exit 1
fi
echo "every include runs downwards"
