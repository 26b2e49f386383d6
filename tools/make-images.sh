#!/bin/sh
# Builds the artwork generator in build-tools/ and redraws resources/images and resources/icons.
# The output is committed; run this after changing tools/make-images/make_images.cpp.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-tools"
cmake -S "$root/tools/make-images" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2
"$build/make-images" "$root/resources"
