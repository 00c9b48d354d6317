#!/usr/bin/env bash
# Installs what is missing, builds Zentrova and starts it. Without a graphical session the
# top-bar line is printed in the terminal every 4 seconds (Ctrl-C ends it).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ensure_packages "${ZENTROVA_BUILD_PACKAGES[@]}"
build_preset release
exec "$ZENTROVA_ROOT/build/release/src/app/zentrova" "$@"
