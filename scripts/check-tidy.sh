#!/bin/sh
# Runs clang-tidy with the checks of .clang-tidy over every source file of src/ and tools/; fails on any
# finding. Needs a configured build/ (compile_commands.json).
set -eu
cd "$(dirname "$0")/.."
run-clang-tidy -p build -j "$(nproc)" -quiet "$PWD/(src|tools)/.*\.cpp$" >build/clang-tidy.log 2>&1 || {
    grep -E 'error:|warning:' build/clang-tidy.log | sort -u
    echo "clang-tidy found problems (whole output: build/clang-tidy.log)"
    exit 1
}
