#!/bin/sh
# Two tills on one server, as a user sees them: starts a throwaway PostgreSQL server and an X server with a
# window manager, makes the tables and copies a demo stock there, starts two copies of the program and
# clicks "save" in each in turn, five times (counting the boxes that say another till took the number
# shown); then prints how many bills were saved under how many distinct numbers. Then the first till adds
# an item while the second shows its stock list, and the second changes an item while the first shows its
# stock list: each window shows the other's work without being reloaded. Screenshots go to
# build/two-tills.png (after the sales), build/two-tills-added.png and build/two-tills-changed.png. Needs a
# build (scripts/build.sh) and, besides scripts/install-deps.sh: xvfb openbox xdotool imagemagick.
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
boxes=0
while [ $i -lt 5 ]; do
  for id in "$1" "$2"; do
    # The save button; a box that says another till took the number shown is counted and closed.
    xdotool windowactivate --sync "$id"; sleep 0.5
    xdotool mousemove --window "$id" 624 484; sleep 0.2; xdotool click 1; sleep 0.8
    if xdotool search --onlyvisible --name "^Kavolar2007\$" >/dev/null 2>&1; then
      boxes=$((boxes + 1))
      xdotool key --clearmodifiers Return; sleep 0.3
    fi
  done
  i=$((i + 1))
done
import -window root "$B/two-tills.png"
echo "bills saved, distinct numbers, first, last:"
psql -Atc "SELECT count(*), count(DISTINCT billno), min(billno), max(billno) FROM bills"
echo "boxes saying another till took the number shown: $boxes of 10 saves"

# The second till shows its stock list; the first adds an item on its stock entry panel.
T1=$1 T2=$2
typeat() { xdotool mousemove --window "$T1" "$1" "$2" click 1; sleep 0.2; xdotool key --clearmodifiers ctrl+a; xdotool type --delay 30 "$3"; sleep 0.2; }
xdotool windowactivate --sync "$T2"; sleep 0.3
xdotool mousemove --window "$T2" 72 174 click 1; sleep 1          # the stock list button
xdotool windowactivate --sync "$T1"; sleep 0.3
xdotool mousemove --window "$T1" 72 128 click 1; sleep 0.5        # the stock entry button
typeat 516 124 "Sugar from till one"; typeat 580 172 25; typeat 572 220 48; typeat 536 268 44
xdotool mousemove --window "$T1" 596 476 click 1; sleep 1.5        # the add button
xdotool windowactivate --sync "$T2"; sleep 0.3                     # its list, scrolled to the end
xdotool mousemove --window "$T2" 300 200 click 1; xdotool key --clearmodifiers ctrl+End; sleep 0.5
import -window root "$B/two-tills-added.png"

# The first till shows its stock list; the second changes the first item on its change panel.
xdotool mousemove --window "$T1" 72 174 click 1; sleep 1
xdotool windowactivate --sync "$T2"; sleep 0.3
xdotool key --clearmodifiers ctrl+Home; sleep 0.3                  # its list back at the top
xdotool mousemove --window "$T2" 300 58 click 1; sleep 0.2
xdotool click --repeat 2 --delay 80 1; sleep 0.8                  # a double-click on the first item
xdotool mousemove --window "$T2" 356 309 click 1; sleep 0.2        # the quantity box
xdotool key --clearmodifiers ctrl+a; xdotool type --delay 30 "999"; sleep 0.2
xdotool mousemove --window "$T2" 520 372 click 1; sleep 1.5        # the change button
xdotool windowactivate --sync "$T1"; sleep 0.5
import -window root "$B/two-tills-changed.png"
echo "stored now, the first item and the last:"
psql -Atc "SELECT serialno, itemname, stockqty FROM stocks WHERE rowid IN (1, (SELECT max(rowid) FROM stocks)) ORDER BY rowid"
'
