#!/bin/sh
# Configures and builds everything into build/. Arguments go to the configure step
# (scripts/test.sh: warnings as errors).
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_EXPORT_COMPILE_COMMANDS=ON "$@"
cmake --build build --parallel "$(nproc)"
