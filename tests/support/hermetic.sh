#!/bin/sh
# Runs one test program with a home and XDG directories of its own, made fresh for this run
# and removed afterwards, so no suite reads or writes the user's files or another suite's.
#   hermetic.sh SESSION [--bus CONFIG | --desktop-bus] COMMAND [ARGUMENT...]
# SESSION is the test-session tool (TestSession.cpp): it runs the command and, once it is
# done, ends every process the test left behind. --bus runs the command on a private session
# bus of the given configuration; --desktop-bus on one with the machine's own services, for
# the tests that run a whole desktop.
set -u
session=$1
shift
bus=
case ${1:-} in
--bus) bus="dbus-run-session --config-file=$2 --"; shift 2 ;;
--desktop-bus) bus="dbus-run-session --"; shift ;;
esac
dir=$(mktemp -d "${TMPDIR:-/tmp}/zentrova-test.XXXXXX") || exit 1
cleanup() { rm -rf "$dir"; }
trap cleanup EXIT
trap 'exit 130' INT TERM
mkdir -p "$dir/home" "$dir/config" "$dir/cache" "$dir/data" "$dir/state" "$dir/runtime"
chmod 700 "$dir/runtime"
export HOME="$dir/home" XDG_CONFIG_HOME="$dir/config" XDG_CACHE_HOME="$dir/cache" \
    XDG_DATA_HOME="$dir/data" XDG_STATE_HOME="$dir/state" XDG_RUNTIME_DIR="$dir/runtime"
# shellcheck disable=SC2086 # $bus is a command of several words
"$session" $bus "$@"
