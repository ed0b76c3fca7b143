#!/usr/bin/python3
"""Reads and writes DBF tables with Debian's python3-dbf and python3-dbfread,
for the engine's interoperability tests.

  dbf_interop.py read-dbfread TABLE   records as dbfread sees them
  dbf_interop.py read-dbf TABLE       records as python-dbf sees them
  dbf_interop.py write-dbf TABLE      writes the sample table with python-dbf

Output: "fields: NAME TYPE LEN DEC ..." then one line per record,
"recno|del|value|value|...", recno counted from 1 (dbfread lists the live
records first, then the deleted ones, and gives "-" as recno). Values are
canonical: text right-trimmed with every byte outside 0x20-0x7E and "|" and
"\\" as \\xHH (Windows-1252 bytes), numbers as integers or with 4 decimals,
dates as YYYYMMDD, logicals as T/F, nothing as "~".
"""
import datetime
import sys


def canon(v):
    if v is None:
        return "~"
    if isinstance(v, bool):
        return "T" if v else "F"
    if isinstance(v, int):
        return str(v)
    if isinstance(v, float):
        return "%.4f" % v
    if isinstance(v, (datetime.date, datetime.datetime)):
        return v.strftime("%Y%m%d")
    if isinstance(v, bytes):
        raw = v
    else:
        raw = str(v).encode("cp1252")
    raw = raw.rstrip(b" ")
    out = []
    for b in raw:
        if 0x20 <= b <= 0x7E and b not in (ord("|"), ord("\\")):
            out.append(chr(b))
        else:
            out.append("\\x%02X" % b)
    return "".join(out)


def read_dbfread(path):
    import dbfread
    t = dbfread.DBF(path, encoding="cp1252", load=True, char_decode_errors="strict")
    print("fields: " + " ".join("%s %s %d %d" % (f.name, f.type, f.length, f.decimal_count) for f in t.fields))
    for i, rec in enumerate(t.records, 1):
        print("|".join([str(i), " "] + [canon(v) for v in rec.values()]))
    for rec in t.deleted:
        print("|".join(["-", "*"] + [canon(v) for v in rec.values()]))


def read_dbf(path):
    import dbf
    t = dbf.Table(path, codepage="cp1252")
    t.open(dbf.READ_ONLY)
    try:
        specs = []
        for name in t.field_names:
            info = t.field_info(name)
            specs.append("%s %s %d %d" % (name.upper(), chr(info.field_type), info.length, info.decimal))
        print("fields: " + " ".join(specs))
        for i, rec in enumerate(t, 1):
            vals = []
            for name in t.field_names:
                v = rec[name]
                if isinstance(v, str):
                    v = v.rstrip()
                vals.append(canon(v))
            print("|".join([str(i), "*" if dbf.is_deleted(rec) else " "] + vals))
    finally:
        t.close()


def write_dbf(path):
    import dbf
    t = dbf.Table(path, "name C(10); cnt N(5,0); price N(8,2); dat D; ok L", codepage="cp1252", dbf_type="db3")
    t.open(dbf.READ_WRITE)
    try:
        t.append(("M\u00fcller", 12, 3.5, datetime.date(2024, 2, 29), True))
        t.append(("Stra\u00dfe \u00c4\u00d6", -3, -0.25, None, False))
        t.append(("gone", 1, 1.0, datetime.date(2000, 1, 1), True))
        t.append(("\u20acuro", 99999, 99999.99, datetime.date(1999, 12, 31), None))
        with t[2] as r:
            dbf.delete(r)
    finally:
        t.close()


def main():
    cmd, path = sys.argv[1], sys.argv[2]
    {"read-dbfread": read_dbfread, "read-dbf": read_dbf, "write-dbf": write_dbf}[cmd](path)


if __name__ == "__main__":
    main()
