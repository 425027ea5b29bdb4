#!/usr/bin/python3
"""Packets of unusual shapes: does the converter stay linear in time and memory?

    bench/shapes.py --cli PATH [--scratch DIR] [--scale 1.0]

Each shape is generated, converted once with tradulo-cli under GNU time, and reported with
its wall time, peak RSS and the ratio of peak RSS to the packet's size:
  many-fields      160,000 FIELD declarations (and 40,000, to see the growth), one row;
  reversed-attrs   3,000 fields x 1,000 rows, every row's attributes in reverse order
                   (and the same packet in FIELDS order, as the floor);
  empty-rows       2,000 fields x 100,000 empty <ROW/> (and 5,000 x 200,000).
--scale shrinks or grows the counts (0.1 for a quick look).
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

LAYOUT = ["CO_UNIDADE", "NO_FANTASIA", "CO_MUNICIPIO_GESTOR", "CO_PALTIR", "CO_PALTIR1",
          "CO_PALTIR2", "CO_PALTIR3", "CO_PALTIR4", "CO_PALTIR5", "NU_CNPJ", "NU_CPF",
          "CO_DUMARE"]
HEAD = '<?xml version="1.0" standalone="yes"?>  <DATAPACKET Version="2.0"><METADATA><FIELDS>'


def field_names(count):
    names = list(LAYOUT)
    names += [f"EXTRA{index}" for index in range(count - len(names))]
    return names


def write_packet(path, names, rows):
    with open(path, "w", encoding="ascii") as out:
        out.write(HEAD)
        for name in names:
            out.write(f'<FIELD attrname="{name}" fieldtype="string" WIDTH="20"/>')
        out.write('</FIELDS><PARAMS/></METADATA><ROWDATA>')
        for row in rows:
            out.write(row)
        out.write('</ROWDATA></DATAPACKET>')


def many_fields(path, count):
    names = field_names(count)
    row = "<ROW " + " ".join(f'{name}="{index}"' for index, name in enumerate(LAYOUT)) + "/>"
    write_packet(path, names, [row])


def attrs_rows(path, fields, rows, reverse):
    names = field_names(fields)
    order = list(reversed(names)) if reverse else names
    row = "<ROW " + " ".join(f'{name}="v"' for name in order) + "/>"
    write_packet(path, names, (row for _ in range(rows)))


def empty_rows(path, fields, rows):
    write_packet(path, field_names(fields), ("<ROW/>" for _ in range(rows)))


def measure(cli, packet, scratch):
    output = os.path.join(scratch, "out.txt")
    time_file = os.path.join(scratch, "time.out")
    started = time.perf_counter()
    done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", time_file, cli, packet, output],
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    wall = time.perf_counter() - started
    with open(time_file) as data:
        rss_kb = int(data.read().strip().splitlines()[-1])
    os.remove(output) if os.path.exists(output) else None
    first_error = done.stderr.strip().splitlines()[:1]
    return wall, rss_kb * 1024, done.returncode, first_error


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--cli", required=True)
    parser.add_argument("--scratch", default=os.path.join(tempfile.gettempdir(), "tradulo-shapes"))
    parser.add_argument("--scale", type=float, default=1.0)
    args = parser.parse_args()
    os.makedirs(args.scratch, exist_ok=True)

    def n(value):
        return max(int(value * args.scale), 13)

    shapes = [
        ("many-fields 40,000", lambda p: many_fields(p, n(40000))),
        ("many-fields 160,000", lambda p: many_fields(p, n(160000))),
        ("attrs in order 3,000 x 1,000", lambda p: attrs_rows(p, n(3000), n(1000), False)),
        ("attrs reversed 3,000 x 1,000", lambda p: attrs_rows(p, n(3000), n(1000), True)),
        ("empty rows 2,000 x 100,000", lambda p: empty_rows(p, n(2000), n(100000))),
        ("empty rows 5,000 x 200,000", lambda p: empty_rows(p, n(5000), n(200000))),
    ]
    print("| Shape | input MB | wall s | peak RSS MB | RSS / input | exit |")
    print("|---|--:|--:|--:|--:|--:|")
    for label, make in shapes:
        packet = os.path.join(args.scratch, "shape.xml")
        make(packet)
        size = os.path.getsize(packet)
        wall, rss, code, error = measure(args.cli, packet, args.scratch)
        note = f" ({error[0]})" if code != 0 and error else ""
        print(f"| {label} | {size / 1e6:.2f} | {wall:.2f} | {rss / 1e6:.0f} | "
              f"{rss / size:.1f} | {code}{note} |", flush=True)
        os.remove(packet)
    return 0


if __name__ == "__main__":
    sys.exit(main())
