#!/bin/sh
# Installs the build into a scratch prefix and checks what lands there: exactly the binary,
# its modules, the menu entry, its icon, the AppStream file, the manual and the package
# documents; a menu entry with the keys a desktop needs to list and start the app; and that
# the installed binary opens its panel from the installed module.
# Arguments: build directory, version, the modules' folder under the prefix, the test bus's
# configuration.
set -eu
build_dir=$1
bus=$4
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
cmake --install "$build_dir" --prefix "$root/usr" >/dev/null

module="usr/$3/zentrova-panel.so"
expected=$(LC_ALL=C sort <<EOF
usr/bin/zentrova
$module
usr/$3/zentrova-secrets.so
usr/$3/zentrova-systemtray.so
usr/share/applications/com.larkwell.Zentrova.desktop
usr/share/doc/zentrova/changelog.gz
usr/share/doc/zentrova/copyright
usr/share/icons/hicolor/scalable/apps/com.larkwell.Zentrova.svg
usr/share/man/man1/zentrova.1.gz
usr/share/metainfo/com.larkwell.Zentrova.metainfo.xml
EOF
)
actual=$(cd "$root" && find . -type f -o -type l | sed 's#^\./##' | LC_ALL=C sort)
if [ "$actual" != "$expected" ]; then
    echo "Installed files differ. Expected:"; echo "$expected"; echo "Got:"; echo "$actual"
    exit 1
fi
[ -x "$root/usr/bin/zentrova" ] || { echo "the binary is not executable"; exit 1; }

entry="$root/usr/share/applications/com.larkwell.Zentrova.desktop"
for line in '[Desktop Entry]' 'Type=Application' 'Name=Zentrova' 'Exec=zentrova' \
    'Icon=com.larkwell.Zentrova' 'Categories=System;Monitor;' 'StartupNotify=false' \
    'Terminal=false'; do
    grep -qxF "$line" "$entry" || { echo "desktop entry lacks: $line"; exit 1; }
done
grep -q '^Comment=.' "$entry" || { echo "desktop entry lacks an English comment"; exit 1; }
grep -q '^Comment\[pl\]=.' "$entry" || { echo "desktop entry lacks a Polish comment"; exit 1; }

metainfo="$root/usr/share/metainfo/com.larkwell.Zentrova.metainfo.xml"
grep -q "<release version=\"$2\"" "$metainfo" || { echo "metainfo names no release $2"; exit 1; }
grep -q '<launchable type="desktop-id">com.larkwell.Zentrova.desktop</launchable>' "$metainfo" ||
    { echo "metainfo does not launch the desktop entry"; exit 1; }
# The panel opened at start (offscreen) maps the installed module, found from the binary.
mkdir -p "$root/home"
mapped=$(env -u ZENTROVA_PANEL_MODULE -u DISPLAY HOME="$root/home" XDG_CONFIG_HOME="$root/home" \
    XDG_CACHE_HOME="$root/home" QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software \
    WAYLAND_DISPLAY=zentrova-install-check dbus-run-session --config-file="$bus" -- sh -c '
        "$1" --show-panel >/dev/null 2>&1 &
        pid=$!
        result=no
        for _ in $(seq 1 200); do
            if grep -qF "$2" "/proc/$pid/maps" 2>/dev/null; then result=yes; break; fi
            sleep 0.1
        done
        kill "$pid"
        wait "$pid" 2>/dev/null
        echo "$result"' sh "$root/usr/bin/zentrova" "$root/$module" 2>/dev/null)
[ "$mapped" = yes ] || { echo "the installed binary did not load $module"; exit 1; }
echo "installed tree as expected"
