#!/usr/bin/env bash
# Formats every C++ file the repository tracks (and new ones) with .clang-format.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
git ls-files -co --exclude-standard '*.cpp' '*.h' | xargs clang-format -i
