#!/usr/bin/env bash
# Renders the panel offscreen to PNG files under build/dev/screenshots for review, and the
# server card in each of its states (server-*.png) and the server manager window (manager-*.png),
# in English and Polish, dark and light.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
ensure_packages "${ZENTROVA_BUILD_PACKAGES[@]}" "${ZENTROVA_TEST_PACKAGES[@]}"
build_preset dev
out="$ZENTROVA_ROOT/build/dev/screenshots"
QT_QPA_PLATFORM=offscreen dbus-run-session -- "$ZENTROVA_ROOT/build/dev/tests/ui/zentrova_screenshots" "$out"
QT_QPA_PLATFORM=offscreen dbus-run-session -- "$ZENTROVA_ROOT/build/dev/tests/ui/zentrova_manager_screenshots" "$out"
