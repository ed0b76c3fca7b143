#!/usr/bin/env bash
# Byte-for-byte comparison of the files two dbtool builds write on the same
# data directory: an index build of every group, a conversion and a
# structure adjustment of one group.
#
#   bench/compare_outputs.sh DIR BASE_DBTOOL NEW_DBTOOL [GROUP]
#
# DIR is a demo directory with KONVERT (dbtool demo DIR --faktura N --cdx
# none); GROUP defaults to 3 (FAKTURA). For each step the base program runs
# first, its files are put aside, then the new program runs on the same
# input; every CDX, DBF and FPT file it wrote must equal the base's. Prints
# one line per step and exits 1 on the first difference.
set -euo pipefail

dir=$1
base=$2
new=$3
group=${4:-3}
side=$(mktemp -d /tmp/compare-outputs.XXXXXX)
trap 'rm -rf "$side"' EXIT

outputs() { find "$dir" -maxdepth 1 -type f \( -iname '*.cdx' -o -iname '*.dbf' -o -iname '*.fpt' \) -printf '%f\n' | sort; }

# step NAME ARGS...: base run, files aside, new run, comparison.
step() {
  local name=$1
  shift
  # Both runs start from the same input: the directory as it is now.
  rm -rf "$side/input" "$side/base"
  mkdir -p "$side/input" "$side/base"
  for f in $(outputs); do cp "$dir/$f" "$side/input/$f"; done
  "$base" "$@" > /dev/null 2>&1
  for f in $(outputs); do cp "$dir/$f" "$side/base/$f"; done
  for f in $(outputs); do rm -f "$dir/$f"; done
  cp "$side/input/"* "$dir/"
  "$new" "$@" > /dev/null 2>&1
  local n=0
  for f in $(cd "$side/base" && ls); do
    if ! cmp -s "$dir/$f" "$side/base/$f"; then
      echo "$name: $f differs"
      exit 1
    fi
    n=$((n + 1))
  done
  echo "$name: $n files equal"
}

step "reindex --all" reindex "$dir" --all --yes
step "convert $group" convert "$dir" "$group" --yes
step "adjust $group" adjust "$dir" "$group" --yes
