#!/usr/bin/env bash
# Throughput of the maintenance procedures on a large data directory.
#
#   bench/app_maintenance.sh [RECORDS] [DBTOOL]
#
# Writes a demo directory whose FAKTURA.DBF (and its old-layout source in
# KONVERT) has RECORDS records (default 1 000 000; the other tables 100),
# then measures, each as one JSON line on standard output:
#   read-konvert  reading KONVERT\FAKTURA.DBF and .DBT once (the bytes only)
#   convert       `dbtool convert DIR 3 --yes`: the record copy from the DBT
#                 layout into the work table, the replacement and the six tags
#   read-adjust   reading FAKTURA.DBF and its memo file once after the
#                 conversion (the adjustment's sources)
#   adjust        `dbtool adjust DIR 3 --yes`: the same copy from the table
#                 itself, the replacement and the six tags
#   read-data     reading the data directory's tables once after the adjustment
#   reindex       `dbtool reindex DIR --all --yes`: the tags of all thirteen
#                 groups, FAKTURA's six over RECORDS records
# with the seconds taken and FAKTURA records per second. The directory lies
# under $WORK (default: a new temporary directory, removed afterwards unless
# KEEP=1).
set -euo pipefail

records=${1:-1000000}
dbtool=${2:-${DBTOOL:-build/tools/dbtool}}
work=${WORK:-$(mktemp -d /tmp/app-bench.XXXXXX)}
mkdir -p "$work"
dir="$work/data"
log="$work/bench.log"

cleanup() { if [[ "${KEEP:-0}" != 1 ]]; then rm -rf "$dir"; fi; }
trap cleanup EXIT

now() { date +%s.%N; }
# name seconds -> one JSON line
report() {
  awk -v name="$1" -v s="$2" -v n="$records" -v bytes="${3:-0}" 'BEGIN {
    rate = s > 0 ? n / s : 0;
    printf("{\"bench\":\"%s\",\"records\":%d,\"seconds\":%.3f,\"records_per_second\":%.0f", name, n, s, rate);
    if (bytes > 0) printf(",\"mb_per_second\":%.1f", bytes / 1048576 / s);
    printf("}\n");
  }'
}
# Reads files once and reports their size and time.
read_once() {
  local name=$1
  shift
  local bytes t0 t1
  bytes=$(cat "$@" | wc -c)
  t0=$(now)
  cat "$@" > /dev/null
  t1=$(now)
  report "$name" "$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')" "$bytes"
}

rm -rf "$dir"
"$dbtool" demo "$dir" --records 100 --faktura "$records" --cdx none --no-backup > "$log"

mapfile -t sources < <(find "$dir/KONVERT" -maxdepth 1 -type f \( -iname 'FAKTURA.DBF' -o -iname 'FAKTURA.DBT' \))
read_once read-konvert "${sources[@]}"

t0=$(now)
"$dbtool" convert "$dir" 3 --yes > /dev/null 2>> "$log"
t1=$(now)
report convert "$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')"

mapfile -t faktura < <(find "$dir" -maxdepth 1 -type f \( -iname 'FAKTURA.DBF' -o -iname 'FAKTURA.FPT' \))
read_once read-adjust "${faktura[@]}"

t0=$(now)
"$dbtool" adjust "$dir" 3 --yes > /dev/null 2>> "$log"
t1=$(now)
report adjust "$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')"

mapfile -t tables < <(find "$dir" -maxdepth 1 -type f \( -iname '*.dbf' -o -iname '*.fpt' \))
read_once read-data "${tables[@]}"

t0=$(now)
"$dbtool" reindex "$dir" --all --yes > /dev/null 2>> "$log"
t1=$(now)
report reindex "$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')"
