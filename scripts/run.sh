#!/bin/sh
# Installs what the program needs, builds it, makes a demo data file beside it when there is none,
# and starts it.
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh --desktop
sh scripts/build.sh
[ -e build/dataq.kv7 ] || build/kavolar-newdata --demo build/dataq.kv7
exec build/kavolar
