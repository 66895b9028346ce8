#!/bin/sh
# Runs bench/bench_server against a throwaway PostgreSQL server reached through its local socket, with
# fsync on as a shop's server has it. Arguments go to the benchmark (FOLDER keeps the large data file; the
# bills it saves go into a copy of it).
set -eu
# FOLDER as named from where the script was started, before the script moves to the checkout.
if [ $# -gt 0 ]; then
  folder=$(realpath -m -- "$1")
  shift
  set -- "$folder" "$@"
fi
cd "$(dirname "$0")/.."
pg_virtualenv -t -o fsync=on sh -c '
  me=$(id -un)
  psql -qc "CREATE ROLE \"$me\" LOGIN SUPERUSER" 2>/dev/null || true
  socket=$(psql -Atc "SHOW unix_socket_directories" | cut -d, -f1)
  KAVOLAR_BENCH_SERVER="host=$socket port=$PGPORT dbname=$PGDATABASE user=$me" exec build/bench/bench_server "$@"
' bench-server "$@"
