#!/usr/bin/env bash
# Throughput of dbtool's JSON paths on FAKTURA (169 fields, 1 894 bytes a
# record, three memo fields), next to reading the table once in the same run.
#
#   bench/dbtool_json.sh [RECORDS] [DBTOOL] [OLD_DBTOOL]
#
# Writes a demo directory whose FAKTURA.DBF has RECORDS records (default
# 1 000 000; the other tables 100) with its six tags, then measures, each as
# one JSON line on standard output:
#   read          reading FAKTURA.DBF and FAKTURA.fpt once (the bytes only,
#                 from the page cache: the second of two reads)
#   dump          `dbtool dump FAKTURA.DBF > /dev/null`
#   dump-order    the same in the order of the tag FAKT3
#   append        `dbtool append` of the dump into an empty copy of the table
# with wall-clock seconds, CPU seconds (user + system), records and megabytes
# of JSON per second, and the ratio of the wall-clock time to the read. When
# OLD_DBTOOL is given (a build of an earlier version), its dump, dump-order
# and append run on the same files in the same run, their output is compared
# with the new one byte for byte, and each line of the new tool carries the
# speed-up over the old one. The machine may be shared: compare the ratios of
# one run, and repeat runs. The directory lies under $WORK (default: a new
# temporary directory, removed afterwards unless KEEP=1); it needs about
# 2 × 4 GB of space per million records for the dumps.
set -euo pipefail

records=${1:-1000000}
dbtool=$(realpath "${2:-${DBTOOL:-build/tools/dbtool}}")
old=${3:-${OLD_DBTOOL:-}}
[[ -n "$old" ]] && old=$(realpath "$old")
work=${WORK:-$(mktemp -d /tmp/dbtool-json-bench.XXXXXX)}
mkdir -p "$work"
dir="$work/data"
log="$work/bench.log"

cleanup() { if [[ "${KEEP:-0}" != 1 ]]; then rm -rf "$dir" "$work"/*.jsonl "$work"/EMPTY.*; fi; }
trap cleanup EXIT

# Runs a command (arguments after the output file) with standard output into
# $1 and sets `wall` and `cpu` (user + system seconds of the command).
timed() {
  local out=$1
  shift
  local t
  TIMEFORMAT='%R %U %S'
  t=$({ time "$@" > "$out" 2>> "$log"; } 2>&1)
  wall=$(awk '{ print $1 }' <<< "$t")
  cpu=$(awk '{ print $2 + $3 }' <<< "$t")
}

# name wall cpu [json-bytes] [reference-wall] [old-wall] [old-cpu] -> one JSON line
report() {
  awk -v name="$1" -v s="$2" -v cpu="$3" -v bytes="${4:-0}" -v ref="${5:-0}" -v old="${6:-0}" -v oldcpu="${7:-0}" \
      -v n="$records" 'BEGIN {
    printf("{\"bench\":\"%s\",\"records\":%d,\"seconds\":%.3f,\"cpu_seconds\":%.3f", name, n, s, cpu);
    if (s > 0) printf(",\"records_per_second\":%.0f", n / s);
    if (bytes > 0 && s > 0) printf(",\"mb_per_second\":%.1f", bytes / 1048576 / s);
    if (ref > 0) printf(",\"ratio_to_read\":%.1f", s / ref);
    if (old > 0 && s > 0) printf(",\"old_seconds\":%.3f,\"speedup\":%.1f", old, old / s);
    if (oldcpu > 0 && cpu > 0) printf(",\"old_cpu_seconds\":%.3f,\"cpu_speedup\":%.1f", oldcpu, oldcpu / cpu);
    printf("}\n");
  }'
}

rm -rf "$dir"
"$dbtool" demo "$dir" --records 100 --faktura "$records" --cdx fresh --no-konvert --no-backup > "$log"
table="$dir/FAKTURA.DBF"
memo=$(find "$dir" -maxdepth 1 -iname 'FAKTURA.fpt')

# The reference: the table's bytes once, from the page cache.
cat "$table" "$memo" > /dev/null
timed /dev/null cat "$table" "$memo"
read_wall=$wall
report read "$wall" "$cpu" "$(cat "$table" "$memo" | wc -c)"

# The dump once into a file: the input of the appends, the size of the text.
"$dbtool" dump "$table" > "$work/new.jsonl"
bytes=$(wc -c < "$work/new.jsonl")

# The old tool's wall-clock and CPU seconds: on a shared machine the CPU
# seconds are the steadier comparison.
old_dump=(0 0) old_order=(0 0) old_append=(0 0)
if [[ -n "$old" ]]; then
  timed /dev/null "$old" dump "$table"
  old_dump=("$wall" "$cpu")
  timed /dev/null "$old" dump "$table" --order FAKT3
  old_order=("$wall" "$cpu")
fi
timed /dev/null "$dbtool" dump "$table"
report dump "$wall" "$cpu" "$bytes" "$read_wall" "${old_dump[@]}"
timed /dev/null "$dbtool" dump "$table" --order FAKT3
report dump-order "$wall" "$cpu" "$bytes" "$read_wall" "${old_order[@]}"

# An empty table of the same structure, without tags.
empty() {
  cp "$table" "$work/EMPTY.DBF"
  cp "$memo" "$work/EMPTY.fpt"
  "$dbtool" zap "$work/EMPTY.DBF" >> "$log" 2>&1
}
if [[ -n "$old" ]]; then
  empty
  timed /dev/null "$old" append "$work/EMPTY.DBF" < "$work/new.jsonl"
  old_append=("$wall" "$cpu")
fi
empty
timed /dev/null "$dbtool" append "$work/EMPTY.DBF" < "$work/new.jsonl"
report append "$wall" "$cpu" "$bytes" "$read_wall" "${old_append[@]}"

# The appended table dumps as the original (record numbers included).
"$dbtool" dump "$work/EMPTY.DBF" | cmp -s - "$work/new.jsonl" ||
  echo "bench: the appended table differs from the original" >&2
if [[ -n "$old" ]]; then
  "$old" dump "$table" | cmp -s - "$work/new.jsonl" || echo "bench: the old and the new dump differ" >&2
  "$old" dump "$table" --order FAKT3 | cmp -s - <("$dbtool" dump "$table" --order FAKT3) ||
    echo "bench: the old and the new ordered dump differ" >&2
fi
