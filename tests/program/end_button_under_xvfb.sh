#!/usr/bin/env bash
# Starts the real dbservice program on a demo data directory under an X
# server, finds its main window, clicks the "Ende" button of the button bar
# and expects the program to close by itself with exit code 0.
# Usage: end_button_under_xvfb.sh DBSERVICE DBTOOL WORKDIR
set -euo pipefail
program=$1 dbtool=$2 work=$3
rm -rf "$work"
mkdir -p "$work"
chmod 700 "$work"  # also the runtime directory Qt wants private
# In a sanitizer build, leaks inside system libraries are suppressed.
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
"$dbtool" demo "$work/data" >/dev/null
cp "$program" "$work/data/dbservice"

cat >"$work/drive.sh" <<'DRIVE'
set -u
data=$1
"$data/dbservice" &
pid=$!
wid=$(timeout 30 xdotool search --sync --name "Datenbank-Service" | head -1)
if [ -z "$wid" ]; then echo "no main window appeared"; kill $pid; exit 1; fi
if ! kill -0 $pid 2>/dev/null; then echo "the program ended before the click"; exit 1; fi
eval "$(xdotool getwindowgeometry --shell "$wid")"
# The bar is docked at the right edge: 55 x 85 buttons from y = 2, button 7
# hidden without a gap, so "Ende" is the seventh visible button.
xdotool mousemove --window "$wid" $((WIDTH - 30)) $((2 + 6 * 85 + 42)) click 1
for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
if kill -0 $pid 2>/dev/null; then echo "still running after the Ende click"; kill $pid; exit 1; fi
wait $pid
code=$?
echo "dbservice exit code $code"
exit $code
DRIVE
XDG_RUNTIME_DIR=$work timeout 120 xvfb-run -a -s "-screen 0 1280x800x24" bash "$work/drive.sh" "$work/data"
