#!/usr/bin/env bash
# Lints every QML file of the app; any warning fails the run (and is printed).
# Three kinds are only reported until the views are a QML module whose types are declared
# at build time: the store and helpers the views get as context properties (unqualified),
# the C++ types registered at run time under "Zentrova" (import, type), and the Qt
# namespace's enums, which the Qt 6.4 type descriptions of Debian lack (type).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
qmllint=/usr/lib/qt6/bin/qmllint
cd "$root"
mapfile -t files < <(git ls-files '*.qml')
if ! output="$("$qmllint" --unqualified info --import info --type info "${files[@]}" 2>&1)"; then
    grep -A2 '^Warning' <<<"$output" >&2 || printf '%s\n' "$output" >&2
    echo "qmllint: warnings above" >&2
    exit 1
fi
echo "qmllint: ${#files[@]} files clean"
