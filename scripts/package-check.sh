#!/usr/bin/env bash
# Builds the Debian package from a build directory (default: the ci build), validates the
# desktop entry, the AppStream file and the package, installs it, runs the installed binary
# and removes it again, checking that nothing of it is left.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
build_dir="$(cd "${1:-$ZENTROVA_ROOT/build/ci}" && pwd)"
out="$build_dir/package"

rm -rf "$out"
(cd "$build_dir" && cpack -G DEB -B "$out" >/dev/null 2>&1)
deb=$(ls "$out"/zentrova_*.deb)
echo "package: $deb"
# The views' QML modules are named, besides the linked libraries.
depends=$(dpkg-deb -f "$deb" Depends)
for module in qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-dialogs; do
    if ! grep -qE "(^|, )$module(,|$| )" <<<"$depends"; then
        echo "The package does not depend on $module: $depends" >&2
        exit 1
    fi
done

desktop-file-validate "$ZENTROVA_ROOT/data/com.larkwell.Zentrova.desktop"
appstreamcli validate --no-net "$build_dir/data/com.larkwell.Zentrova.metainfo.xml"
if ! report=$(lintian --fail-on error "$deb" 2>&1); then
    echo "$report" >&2
    echo "lintian reports errors" >&2
    exit 1
fi
echo "$report" | grep -v 'running with root privileges' || true

if dpkg-query -W -f='${Status}' zentrova 2>/dev/null | grep -q "install ok installed"; then
    echo "zentrova is already installed here; leaving the system as it is" >&2
    exit 0
fi
as_root dpkg -i "$deb" >/dev/null
mapfile -t installed < <(dpkg -L zentrova | while read -r path; do [ -f "$path" ] && echo "$path"; done)
version=$(/usr/bin/zentrova --version)
echo "installed: $version (${#installed[@]} files)"
as_root dpkg -r zentrova >/dev/null
for path in "${installed[@]}"; do
    if [ -e "$path" ]; then
        echo "left behind after removal: $path" >&2
        exit 1
    fi
done
echo "removed cleanly"
