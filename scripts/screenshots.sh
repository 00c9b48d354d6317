#!/usr/bin/env bash
# Renders the panel offscreen to PNG files under build/dev/screenshots for review, and the
# server card in each of its states (server-*.png) and the server manager window (manager-*.png),
# in English and Polish, dark and light.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
ensure_packages "${ZENTROVA_BUILD_PACKAGES[@]}" "${ZENTROVA_TEST_PACKAGES[@]}"
build_preset dev
out="$ZENTROVA_ROOT/build/dev/screenshots"
# A full HD screen, where the whole panel fits, and a 1024x600 one (short-*.png), where it scrolls.
screens="$ZENTROVA_ROOT/tests/ui/screens"
QT_QPA_PLATFORM=offscreen:configfile=$screens/tall.json dbus-run-session -- "$ZENTROVA_ROOT/build/dev/tests/ui/zentrova_screenshots" "$out"
QT_QPA_PLATFORM=offscreen:configfile=$screens/short.json dbus-run-session -- "$ZENTROVA_ROOT/build/dev/tests/ui/zentrova_screenshots" "$out" short
QT_QPA_PLATFORM=offscreen:configfile=$screens/tall.json dbus-run-session -- "$ZENTROVA_ROOT/build/dev/tests/ui/zentrova_manager_screenshots" "$out"
