#!/usr/bin/env bash
# Wall time of `make check` on a clean clone of a commit, as CI runs it: once with an empty ccache
# (cold) and once more, in another fresh clone at another path, with the cache the first run filled
# (warm). The machine's own cache is left alone: both runs use a cache folder of their own.
#
#   bench/check-time.sh [COMMIT]      (default: HEAD of this checkout)
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
commit=$(git -C "$source" rev-parse "${1:-HEAD}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export CCACHE_DIR="$work/ccache"

run_check() {
    local clone="$work/$1"
    git clone -q "$source" "$clone"
    git -C "$clone" checkout -q "$commit"
    local start end
    start=$(date +%s)
    if ! (cd "$clone" && make check >"$work/$1.log" 2>&1); then
        echo "make check failed in the $1 run; its last lines:" >&2
        tail -n 30 "$work/$1.log" >&2
        exit 1
    fi
    end=$(date +%s)
    echo $((end - start))
}

cold=$(run_check cold)
warm=$(run_check warm-clone)
awk -v c="${commit:0:7}" -v cold="$cold" -v warm="$warm" 'BEGIN {
    printf "make check on a clean clone of %s: cold cache %d s (%.1f min), warm cache %d s (%.1f min)\n", c, cold, cold / 60, warm, warm / 60
}'
ccache -s | sed -n '1,4p'
