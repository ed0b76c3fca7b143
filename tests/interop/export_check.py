#!/usr/bin/python3
"""Compares what dbtool export wrote with the tables as python3-dbfread reads them.

  export_check.py sqlite DATABASE TABLE.DBF...   one SQLite table per DBF, named after it
  export_check.py csv CSVFILE TABLE.DBF

Every record in file order with its record number and deletion flag; every
field compared by value: text (trailing blanks dropped), memo text, numbers,
ISO dates (NULL or empty when blank), logicals as 0/1. Prints "ok N records"
per table, or the differences and exits 1.
"""
import csv
import datetime
import io
import os
import sqlite3
import sys

import dbfread


def records(path):
    """(recno, deleted, [values]) in file order, as dbfread reads them."""
    t = dbfread.DBF(path, encoding="cp1252", char_decode_errors="strict")
    names = [f.name for f in t.fields]
    with open(path, "rb") as f:
        raw = f.read()
    h, r = t.header.headerlen, t.header.recordlen
    flags = [raw[h + i * r:h + i * r + 1] for i in range(t.header.numrecords)]
    live, dead = iter(t.records), iter(t.deleted)
    out = []
    for i, flag in enumerate(flags, 1):
        rec = next(dead) if flag == b"*" else next(live)
        out.append((i, flag == b"*", [rec[n] for n in names]))
    return t.fields, out


def expect(v):
    """The exported value a dbfread value must give."""
    if isinstance(v, bool):
        return 1 if v else 0
    if isinstance(v, datetime.date):
        return v.isoformat()
    if isinstance(v, str):
        return v.rstrip(" ")
    return v


def same(want, got):
    if isinstance(want, float) or isinstance(got, float):
        return want is not None and got is not None and abs(float(want) - float(got)) < 1e-9
    return want == got


def check_rows(name, fields, recs, rows, csv_text=False):
    bad = 0
    if len(rows) != len(recs):
        print("%s: %d records exported, dbfread reads %d" % (name, len(rows), len(recs)))
        return 1
    for (recno, deleted, values), row in zip(recs, rows):
        if row[0] != recno or row[1] != (1 if deleted else 0):
            print("%s: record %d: _recno/_deleted %r/%r" % (name, recno, row[0], row[1]))
            bad += 1
        for f, want, got in zip(fields, values, row[2:]):
            want = expect(want)
            if csv_text and f.type in "CM" and want is None:
                want = ""  # an empty CSV field is an empty text and no memo alike
            if not same(want, got):
                print("%s: record %d field %s: dbfread %r, export %r" % (name, recno, f.name, expect(want), got))
                bad += 1
    if not bad:
        print("ok %s %d records" % (name, len(recs)))
    return bad


def check_sqlite(db, tables):
    con = sqlite3.connect(db)
    bad = 0
    for path in tables:
        name = os.path.splitext(os.path.basename(path))[0]
        fields, recs = records(path)
        cols = [c[1] for c in con.execute('PRAGMA table_info("%s")' % name)]
        want_cols = ["_recno", "_deleted"] + [f.name for f in fields]
        if cols != want_cols:
            print("%s: columns %r, want %r" % (name, cols, want_cols))
            bad += 1
            continue
        rows = con.execute('SELECT * FROM "%s" ORDER BY _recno' % name).fetchall()
        bad += check_rows(name, fields, recs, rows)
    return bad


def from_csv(field, text):
    if field.type in "CM":
        return text
    if text == "":
        return None
    if field.type in "NF":
        return int(text) if field.decimal_count == 0 and "." not in text else float(text)
    if field.type == "L":
        return int(text)
    return text


def check_csv(path_csv, table):
    fields, recs = records(table)
    with open(path_csv, newline="", encoding="utf-8") as f:
        raw = f.read()
    if "\r\n" not in raw:
        print("csv: records are not ended by CR LF")
        return 1
    rows = list(csv.reader(io.StringIO(raw, newline="")))
    header, body = rows[0], rows[1:]
    if header != ["_recno", "_deleted"] + [f.name for f in fields]:
        print("csv: header %r" % header)
        return 1
    typed = [[int(r[0]), int(r[1])] + [from_csv(f, v) for f, v in zip(fields, r[2:])] for r in body]
    return check_rows(os.path.basename(table), fields, recs, typed, csv_text=True)


def main():
    kind, target, tables = sys.argv[1], sys.argv[2], sys.argv[3:]
    bad = check_sqlite(target, tables) if kind == "sqlite" else check_csv(target, tables[0])
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
