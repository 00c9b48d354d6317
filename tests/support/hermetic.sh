#!/bin/sh
# Runs one test program with a home and XDG directories of its own, made fresh for this run
# and removed afterwards, so no suite reads or writes the user's files or another suite's.
set -u
dir=$(mktemp -d "${TMPDIR:-/tmp}/zentrova-test.XXXXXX") || exit 1
cleanup() { rm -rf "$dir"; }
trap cleanup EXIT
trap 'exit 130' INT TERM
mkdir -p "$dir/home" "$dir/config" "$dir/cache" "$dir/data" "$dir/state" "$dir/runtime"
chmod 700 "$dir/runtime"
export HOME="$dir/home" XDG_CONFIG_HOME="$dir/config" XDG_CACHE_HOME="$dir/cache" \
    XDG_DATA_HOME="$dir/data" XDG_STATE_HOME="$dir/state" XDG_RUNTIME_DIR="$dir/runtime"
"$@"
