#!/usr/bin/env bash
# The README's run command as a new user meets it in a terminal without a display: it must
# build, start and print the top-bar line, then print it again 4 seconds later, and a SIGTERM
# (logout, `kill`) must end it cleanly with status 0.
# It runs on a private session bus with a scratch home, so no running instance answers.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# The run script builds first; a fresh clone on a slow machine takes a while for that.
limit="${1:-1800}"

work="$(mktemp -d "${TMPDIR:-/tmp}/zentrova-run.XXXXXX")"
runner=""
cleanup() {
    if [ -n "$runner" ] && kill -0 "$runner" 2>/dev/null; then
        kill -KILL "$(cat "$work/pid" 2>/dev/null)" "$runner" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/home" "$work/config" "$work/runtime"
chmod 700 "$work/runtime"

line='^(☕️ )?(🔥|⚡|🟢) [0-9]+\.[0-9]/[0-9]+G \| 💾 [0-9]+G \| 🔄 [0-9]+\.[0-9]G$'

# The builds keep using the developer's compiler cache in the scratch home.
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
# `exec` all the way down: the recorded pid is the one of zentrova once the build is done.
# shellcheck disable=SC2016 # $$ and $1 belong to the inner shell
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" XDG_CONFIG_HOME="$work/config" \
    XDG_RUNTIME_DIR="$work/runtime" \
    dbus-run-session -- bash -c 'echo $$ >"$1"; exec bash "$2"' _ "$work/pid" "$root/scripts/run.sh" \
    >"$work/out" 2>&1 &
runner=$!

deadline=$((SECONDS + limit))
until [ "$(grep -caE "$line" "$work/out")" -ge 2 ]; do
    if ! kill -0 "$runner" 2>/dev/null; then
        cat "$work/out" >&2
        echo "bash scripts/run.sh ended before printing the line twice." >&2
        exit 1
    fi
    if [ "$SECONDS" -ge "$deadline" ]; then
        cat "$work/out" >&2
        echo "bash scripts/run.sh printed no line within $limit s." >&2
        exit 1
    fi
    sleep 1
done
grep -aE "$line" "$work/out" | head -n 1

kill -TERM "$(cat "$work/pid")"
status=0
wait "$runner" || status=$?
runner=""
if [ "$status" -ne 0 ]; then
    cat "$work/out" >&2
    echo "zentrova ended with status $status on SIGTERM, not 0." >&2
    exit 1
fi
echo "The run command printed the line and ended cleanly on SIGTERM."
