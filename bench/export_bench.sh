#!/usr/bin/env bash
# Export rate of `dbtool export` against reading the table once.
#
#   bench/export_bench.sh [RECORDS] [BUILD]
#
# Writes a demo directory whose FAKTURA.DBF has RECORDS records (default
# 1 000 000) with its FPT memo file, then measures, each as one JSON line:
#   read-bytes     reading FAKTURA.DBF and FAKTURA.FPT once (the bytes only)
#   read-engine    every field of every record read once through the engine,
#                  shared and read-only (build/bench/table_read): the reference
#   export-csv     `dbtool export FAKTURA.DBF --format csv --out F.csv`
#   export-sqlite  `dbtool export FAKTURA.DBF --format sqlite --out F.db`
# with seconds, records per second and the ratio to read-engine (time of the
# step / time of the reference). The directory lies under $WORK (default: a
# new temporary directory, removed afterwards unless KEEP=1).
set -euo pipefail

records=${1:-1000000}
build=${2:-build}
dbtool="$build/tools/dbtool"
reader="$build/bench/table_read"
work=${WORK:-$(mktemp -d /tmp/export-bench.XXXXXX)}
mkdir -p "$work"
dir="$work/data"

cleanup() { if [[ "${KEEP:-0}" != 1 ]]; then rm -rf "$work"; fi; }
trap cleanup EXIT

now() { date +%s.%N; }
ref=0
# name seconds -> one JSON line
report() {
  awk -v name="$1" -v s="$2" -v n="$records" -v ref="$ref" 'BEGIN {
    printf("{\"bench\":\"%s\",\"records\":%d,\"seconds\":%.3f,\"records_per_second\":%.0f", name, n, s, s > 0 ? n / s : 0);
    if (ref > 0) printf(",\"ratio_to_read_engine\":%.2f", s / ref);
    printf("}\n");
  }'
}
timed() {
  local name=$1
  shift
  local t0 t1
  t0=$(now)
  "$@" > /dev/null
  t1=$(now)
  report "$name" "$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')"
}

"$dbtool" demo "$dir" --records 100 --faktura "$records" --cdx none --no-konvert --no-backup > /dev/null
mapfile -t files < <(find "$dir" -maxdepth 1 -type f \( -iname 'FAKTURA.DBF' -o -iname 'FAKTURA.FPT' \))
table="$dir/FAKTURA.DBF"

cat "${files[@]}" > /dev/null  # the same page cache for every step
timed read-bytes cat "${files[@]}"
t0=$(now)
"$reader" "$table" > /dev/null
t1=$(now)
ref=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')
report read-engine "$ref"
timed export-csv "$dbtool" export "$table" --format csv --out "$work/F.csv"
timed export-sqlite "$dbtool" export "$table" --format sqlite --out "$work/F.db"
ls -l "${files[@]}" "$work/F.csv" "$work/F.db" | awk '{ printf("# %s %d bytes\n", $NF, $5) }'
