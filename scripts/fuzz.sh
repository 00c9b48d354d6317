#!/usr/bin/env bash
# Builds the fuzz targets (preset fuzz) and runs one of them:
#   scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]
#   scripts/fuzz.sh --list          prints every target, one per line
# The kept seeds in tests/fuzz/corpus/TARGET/ are only read; inputs the run finds go to
# BUILD/corpus/TARGET/ and an input that crashes goes to BUILD/artifacts/TARGET/, where BUILD is
# build/fuzz or $ZENTROVA_FUZZ_DIR. Exits non-zero when the target crashed, leaked, timed out or
# ran out of memory.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

usage() {
    echo "usage: $0 TARGET SECONDS [libFuzzer options...] | $0 --list" >&2
    exit 2
}
[ $# -ge 1 ] || usage

ensure_packages "${ZENTROVA_BUILD_PACKAGES[@]}" "${ZENTROVA_TEST_PACKAGES[@]}" >&2
cd "$ZENTROVA_ROOT"
build="${ZENTROVA_FUZZ_DIR:-build/fuzz}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" --target fuzz_all >&2
mapfile -t targets <"$build/fuzz-targets.txt"

if [ "$1" = "--list" ]; then
    printf '%s\n' "${targets[@]}"
    exit 0
fi
[ $# -ge 2 ] || usage
target="$1"
seconds="$2"
shift 2
[[ "$seconds" =~ ^[0-9]+$ ]] || usage
if ! printf '%s\n' "${targets[@]}" | grep -qxF -- "$target"; then
    echo "No fuzz target '$target'; there are: ${targets[*]}" >&2
    exit 2
fi

seeds="tests/fuzz/corpus/$target"
found="$build/corpus/$target"
artifacts="$build/artifacts/$target"
mkdir -p "$found" "$artifacts"
options=(-max_total_time="$seconds" -timeout=10 -print_final_stats=1 -artifact_prefix="$artifacts/")
[ -f "tests/fuzz/dict/$target.dict" ] && options+=(-dict="tests/fuzz/dict/$target.dict")
corpora=("$found")
[ -d "$seeds" ] && corpora+=("$seeds")

echo "== fuzzing $target for $seconds s"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
"$build/fuzzers/$target" "${options[@]}" "$@" "${corpora[@]}"
