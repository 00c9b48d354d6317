#!/usr/bin/env bash
# End-to-end tests of the top-bar item in the two most used real desktops: GNOME Shell with
# its AppIndicator extension (headless Wayland, and X11 on a virtual screen) and KDE Plasma
# (virtual X screen). Heavy: it installs both desktops first (several hundred packages).
#   scripts/e2e-desktops.sh [build directory]     (default: build/ci, configured if missing)
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

build="${1:-$ZENTROVA_ROOT/build/ci}"
began=$(date +%s)
ensure_packages "${ZENTROVA_DESKTOP_PACKAGES[@]}"
echo "== desktop packages ready after $(($(date +%s) - began)) s"

cd "$ZENTROVA_ROOT" || exit 1
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake --preset ci -B "$build" >/dev/null
fi
cmake --build "$build" --target zentrova tst_gnomehost tst_plasmahost
suites=$(date +%s)
ZENTROVA_REQUIRE_DESKTOPS=1 ctest --test-dir "$build" -L desktop --output-on-failure
echo "== desktop suites passed in $(($(date +%s) - suites)) s ($(($(date +%s) - began)) s in all)"
