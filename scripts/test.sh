#!/bin/sh
# Installs what the build needs, builds everything and runs every test headless.
#
# The server tests get a throwaway PostgreSQL server: pg_virtualenv (postgresql-common) makes a cluster in a
# temporary folder on a free port, gives the tests its PGHOST, PGPORT, PGUSER, PGPASSWORD and PGDATABASE,
# and drops it when the tests end, whatever their result. KAVOLAR_TEST_SERVER_REQUIRED=1 makes a server test
# fail rather than skip when it finds no server, so the server tests cannot be left out unnoticed.
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
sh scripts/check-format.sh
sh scripts/check-layers.sh
sh scripts/build.sh -DKAVOLAR_WARNINGS_AS_ERRORS=ON
sh scripts/check-tidy.sh
export KAVOLAR_TEST_SERVER_REQUIRED=1
export QT_QPA_PLATFORM=offscreen
pg_virtualenv -t ctest --test-dir "$PWD/build" --output-on-failure --parallel "$(nproc)"
