#!/usr/bin/env python3
"""Reads the chart's CSV export back as a spreadsheet user's tools would.

  check_points_csv.py FILE

FILE is what components_sharing_test exported: UTF-8 with a byte order mark,
RFC 4180 records, the formula in a name neutralised, the figures exact.
"""
import csv
import re
import sys

EXPECTED = [
    ["Operador", "Puntos reales", "Puntos faltantes", "Total proyectado", "Meta alcanzada"],
    ["Ángela Núñez", "150", "60", "210", "meta base"],
    ["'=HIPERVINCULO(\"x\"), Ruiz", "20", "10", "30", "debajo de meta base"],
    ["Millonario", "1234567.5", "2500000", "3734567.5", "meta ideal"],
]


def fail(message):
    print(f"FAIL: {message}")
    sys.exit(1)


def main(path):
    with open(path, "rb") as raw:
        data = raw.read()
    if not data.startswith(b"\xef\xbb\xbf"):
        fail("no UTF-8 byte order mark")
    if data.count(b"\r\n") != data.count(b"\n") or not data.endswith(b"\r\n"):
        fail("records are not ended by CR LF")
    if b'"\'=HIPERVINCULO(""x""), Ruiz"' not in data:
        fail("the name with a comma and quotes is not quoted as RFC 4180 says")

    with open(path, newline="", encoding="utf-8-sig") as text:
        rows = list(csv.reader(text, strict=True))
    heading, table = rows[0], rows[1:]
    if heading[:2] != ["Sucursal: Centro Foráneo (12)", "Filtro: Todos"] or heading[3:] != ["", ""]:
        fail(f"heading {heading}")
    if not re.fullmatch(r"Datos: \d\d/\d\d/\d{4} \d\d:\d\d", heading[2]):
        fail(f"time of the data {heading[2]!r}")
    if table != EXPECTED:
        fail(f"table {table}")
    for row in table[1:]:
        if row[0][:1] in ("=", "+", "-", "@"):
            fail(f"{row[0]!r} would run as a formula")
        float(row[1]), float(row[2]), float(row[3])
    print(f"PASS: {path}: {len(table) - 1} operators")


if __name__ == "__main__":
    main(sys.argv[1])
