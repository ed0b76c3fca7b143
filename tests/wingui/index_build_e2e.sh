#!/usr/bin/env bash
# dbservice.exe end to end under wine: a demo data directory written by the
# Linux dbtool, the program copied into it and started there; the driver
# (wingui_driver.exe, under the same wine) chooses the row of ZEKKART.DBF,
# presses "Index Aufbau", answers the boxes, takes pictures and presses
# "Ende". The program must end with exit code 0, and the Linux dbtool must
# find the rebuilt index sound.
# Usage: index_build_e2e.sh DBTOOL WINDOWS_BUILD WORKDIR
set -euo pipefail
dbtool=$1 winbuild=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
wine_run="$here/../../scripts/wine-run"
export WINEPREFIX=${WINEPREFIX:-$winbuild/wine-prefix}
rm -rf "$work"
mkdir -p "$work"
"$dbtool" demo "$work/data" >/dev/null
cp "$winbuild/program/dbservice.exe" "$work/data/"
# File names are matched without regard to letter case.
cdx="$work/data/$(ls "$work/data" | grep -i '^ZEKKART\.CDX$')"
cdx_before=$(stat -c %.9Y "$cdx")

"$wine_run" "$work/data/dbservice.exe" >"$work/dbservice.log" 2>&1 &
pid=$!
# Row 8 of the table list is "2)  ZEKKART.DBF": seven times Down from row 1.
if ! "$wine_run" "$winbuild/tests/wingui/wingui_driver.exe" 7 ZEKKART.DBF "$work/screenshots" | tee "$work/driver.log"; then
  echo "the driver failed"; kill "$pid" 2>/dev/null || true; exit 1
fi
code=0
wait "$pid" || code=$?
echo "dbservice.exe exit code $code"
[ "$code" -eq 0 ] || exit 1
grep -q 'box "INDEX / STRUKTUR - Aufbau : ZEKKART.DBF"' "$work/driver.log"
grep -q 'box "Informationen und Strukturaufbau der FOXPRO-CDX-Indexdateien"' "$work/driver.log"
# The index was built anew, and it is sound.
[ "$(stat -c %.9Y "$cdx")" != "$cdx_before" ] || { echo "ZEKKART's index was not written"; exit 1; }
"$dbtool" verify "$work/data/ZEKKART.DBF"
for p in main_dialog tag_report field_list; do
  [ -s "$work/screenshots/$p.png" ] || { echo "no picture $p.png"; exit 1; }
done
echo "pictures in $work/screenshots"
