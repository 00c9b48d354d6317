#!/usr/bin/env bash
# Installs what is missing, checks formatting, builds with warnings as errors and runs every
# test, then again under the address and undefined-behaviour sanitizers.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ensure_packages "${ZENTROVA_BUILD_PACKAGES[@]}" "${ZENTROVA_TEST_PACKAGES[@]}"
ensure_polish_locale

cd "$ZENTROVA_ROOT"
echo "== formatting"
mapfile -t sources < <(git ls-files '*.cpp' '*.h')
if ! clang-format --dry-run -Werror "${sources[@]}"; then
    echo "Formatting differs from .clang-format: run clang-format -i on the files above." >&2
    exit 1
fi

echo "== shell scripts run on servers (shellcheck, POSIX sh)"
shellcheck --shell=sh tools/install_agent.sh

echo "== QML (qmllint, warnings are errors)"
bash scripts/qmllint.sh

echo "== build (warnings are errors)"
build_preset ci
echo "== tests"
ctest --preset ci

echo "== the README's run command, without a display"
bash scripts/try-run.sh

echo "== package (build, validate, install, run, remove)"
bash scripts/package-check.sh "$ZENTROVA_ROOT/build/ci"

echo "== build under sanitizers"
build_preset asan-ubsan
echo "== tests under sanitizers"
ctest --preset asan-ubsan

echo "== fuzzing (every target for 30 s)"
fuzz_list="$(bash scripts/fuzz.sh --list)"
mapfile -t fuzz_targets <<<"$fuzz_list"
for target in "${fuzz_targets[@]}"; do
    bash scripts/fuzz.sh "$target" 30
done

echo "== benchmarks (a short run; figures only, nothing is asserted)"
for bench in build/ci/bench/bench_*; do
    if [ -f "$bench" ] && [ -x "$bench" ]; then
        dbus-run-session -- "$bench" --benchmark_min_time=0.05 --idle-seconds=10
    fi
done

echo "== end-to-end tests in GNOME Shell and KDE Plasma (heavy: installs both desktops)"
timeout --kill-after=30s 25m bash scripts/e2e-desktops.sh "$ZENTROVA_ROOT/build/ci"
