#!/bin/sh
# Two tills on one server, as a user sees them: starts a throwaway PostgreSQL server and an X server with a
# window manager, makes the tables and copies a demo stock there, starts two copies of the program and
# clicks "save" in each in turn, five times; then prints how many bills were saved under how many distinct
# numbers, and leaves a screenshot in build/two-tills.png. Needs a build (scripts/build.sh) and, besides
# scripts/install-deps.sh: xvfb openbox xdotool imagemagick.
set -eu
cd "$(dirname "$0")/.."
exec pg_virtualenv -t sh -c '
set -eu
B=$PWD/build
W=$(mktemp -d)
Xvfb :97 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
XVFB=$!
trap "pkill -P $$ kavolar 2>/dev/null || true; kill $XVFB 2>/dev/null || true; rm -rf $W" EXIT
export DISPLAY=:97
sleep 1
openbox >/dev/null 2>&1 &
sleep 1
CONN="host=$PGHOST port=$PGPORT dbname=$PGDATABASE user=$PGUSER"
"$B/kavolar-newdata" --demo "$W/dataq.kv7" >/dev/null
KAVOLAR_DATA_FOLDER=$W "$B/kavolar-admin" server-init "$CONN"
KAVOLAR_DATA_FOLDER=$W "$B/kavolar-admin" copy "$W/dataq.kv7" "$CONN"
for t in 1 2; do
  mkdir -m 700 "$W/run$t"
  XDG_RUNTIME_DIR="$W/run$t" KAVOLAR_DB_SERVER="$CONN" "$B/kavolar" >"$W/till$t.log" 2>&1 &
done
sleep 5
set -- $(xdotool search --name "Marvane Kavolar 2007")
xdotool windowmove "$1" 0 0
xdotool windowmove "$2" 280 230
for id in "$1" "$2"; do
  xdotool windowactivate --sync "$id"; sleep 0.3
  xdotool mousemove --window "$id" 72 36 click 1; sleep 0.5   # the sales button
done
i=0
while [ $i -lt 5 ]; do
  for id in "$1" "$2"; do
    # The save button; Return closes the box that says another till took the number shown.
    xdotool windowactivate --sync "$id"; sleep 0.5
    xdotool mousemove --window "$id" 624 484; sleep 0.2; xdotool click 1; sleep 0.8
    xdotool key --clearmodifiers Return; sleep 0.3
  done
  i=$((i + 1))
done
import -window root "$B/two-tills.png"
echo "bills saved, distinct numbers, first, last:"
psql -Atc "SELECT count(*), count(DISTINCT billno), min(billno), max(billno) FROM bills"
'
