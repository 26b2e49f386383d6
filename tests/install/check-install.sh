#!/usr/bin/env bash
# Installs a build folder into a temporary prefix and packages it, then checks what a listener and a
# packager would see: the installed client runs and finds its own resources, the desktop files
# validate, and the Debian package names its dependencies and holds the files.
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check-install: $*" >&2; exit 1; }
unset VELMARA_RESOURCE_DIR

prefix=/opt/velmara-check
DESTDIR="$work/root" cmake --install "$build" --prefix "$prefix" >/dev/null
root="$work/root$prefix"

version=$("$root/bin/velmara" --version) || fail "the installed velmara --version failed"
head -n1 <<<"$version" | grep -qx '[0-9]\+\.[0-9]\+\.[0-9]\+' || fail "no version: $version"
grep -qxF "resources: $root/share/velmara" <<<"$version" ||
    fail "the installed client does not use its installed resources: $version"
# The window program, which velmara runs when there is a display, finds the same resources.
window_version=$("$root/bin/velmara-window" --version) || fail "the installed velmara-window --version failed"
[ "$window_version" = "$version" ] || fail "velmara-window does not match velmara: $window_version"
# The terminal radio maps nothing that draws; only the window program does.
! ldd "$root/bin/velmara" | grep -qE 'libSDL2|libcairo|libpango|libX11' || fail "velmara links a drawing library"
for file in share/velmara/messages.json share/velmara/partner.conf share/velmara/dialogs/102.json \
            share/velmara/images/41001.png share/icons/hicolor/48x48/apps/velmara.png \
            share/icons/hicolor/scalable/apps/velmara.svg share/man/man1/velmara.1 bin/velmara-service \
            bin/velmara-window share/man/man1/velmara-service.1 lib/systemd/user/velmara-service.service; do
    [ -e "$root/$file" ] || fail "$file is not installed"
done
[ ! -e "$root/share/velmara/desktop" ] || fail "the desktop files are installed among the resources"
"$root/bin/velmara-service" --help | grep -q -- "--user" || fail "velmara-service --help does not list --user"
unit="$root/lib/systemd/user/velmara-service.service"
grep -qxF "ExecStart=$prefix/bin/velmara-service --user" "$unit" || fail "the user unit does not start the installed service"
# The unit as systemd's user manager reads it, against a tree installed where it says it is.
if command -v systemd-analyze >/dev/null; then
    real="$work/real"
    cmake --install "$build" --prefix "$real" >/dev/null
    mkdir -m 700 "$work/runtime"
    XDG_RUNTIME_DIR="$work/runtime" MANPATH="$real/share/man" \
        systemd-analyze --user verify "$real/lib/systemd/user/velmara-service.service" ||
        fail "systemd-analyze does not accept the user unit"
fi
desktop-file-validate "$root/share/applications/example.velmara.Velmara.desktop"
appstreamcli validate --no-net "$root/share/metainfo/example.velmara.Velmara.metainfo.xml" >/dev/null ||
    fail "the metainfo file does not validate"

(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1) ||
    { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$work"/package/velmara_*.deb 2>/dev/null | head -n1)
[ -n "$deb" ] || fail "no package was made"
depends=$(dpkg-deb --field "$deb" Depends)
for needed in libsdl2 libgstreamer1.0 libcairo2 libcurl4 libjsoncpp gstreamer1.0-plugins-good fonts-dejavu-extra; do
    grep -q "$needed" <<<"$depends" || fail "the package does not depend on $needed: $depends"
done
contents=$(dpkg-deb --contents "$deb")
for file in ./usr/bin/velmara ./usr/bin/velmara-window ./usr/bin/velmara-service ./usr/share/velmara/messages.json \
            ./usr/share/applications/example.velmara.Velmara.desktop \
            ./usr/share/metainfo/example.velmara.Velmara.metainfo.xml ./usr/share/man/man1/velmara.1 \
            ./usr/share/man/man1/velmara-service.1 ./usr/lib/systemd/user/velmara-service.service; do
    grep -q " $file\$" <<<"$contents" || fail "the package lacks $file"
done
echo "check-install: installed, validated and packaged $(basename "$deb")"
