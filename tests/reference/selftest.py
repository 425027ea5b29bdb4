#!/usr/bin/python3
"""Checks of the reference converter itself, before it judges anything.

    python3 tests/reference/selftest.py [--cli build/release/cli/tradulo-cli]

1. Cases written by hand from the README's rules, with the bytes they must give: the reference
   must give exactly those (a fault of the reference shows here, not as a disagreement).
2. With --cli, the real packets beside the project (../shared/datapackets/real, or where
   TRADULO_SHARED_DIR says), each given twelve FIELD declarations that name its own fields
   after the columns: the reference and tradulo-cli must write the same bytes and end the same
   way. Skipped when the folder is absent.
"""
import argparse
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import packets  # noqa: E402
import reference  # noqa: E402
from reference import LAYOUT, LOAD_FAILURE, RECORD_FAILURE  # noqa: E402

PLAIN = b'<?xml version="1.0" standalone="yes"?>  '
UTF8 = b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>  '
FIELDS = b"".join(b'<FIELD attrname="%s" fieldtype="string" WIDTH="%d"/>' % (n.encode(), w)
                  for n, w in LAYOUT)


def packet(rows, declaration=PLAIN, fields=FIELDS, params=b"<PARAMS/>"):
    return (declaration + b'<DATAPACKET Version="2.0"><METADATA><FIELDS>' + fields
            + b"</FIELDS>" + params + b"</METADATA><ROWDATA>" + rows
            + b"</ROWDATA></DATAPACKET>")


def row(first=b"1", second=b"", state=None, **others):
    attributes = b' CO_UNIDADE="%s" NO_FANTASIA="%s"' % (first, second)
    if state is not None:
        attributes = b' RowState="%s"' % state + attributes
    for name, value in others.items():
        attributes += b' %s="%s"' % (name.encode(), value)
    return b"<ROW" + attributes + b"/>"


def line(first=b"1", second=b"", **others):
    values = {"CO_UNIDADE": first, "NO_FANTASIA": second}
    values.update({k: v for k, v in others.items()})
    return b"".join(values.get(n, b"").ljust(w) for n, w in LAYOUT) + b"\r\n"


def typed(kind, value, subtype=b""):
    fields = FIELDS.replace(b'attrname="CO_UNIDADE" fieldtype="string"',
                            b'attrname="CO_UNIDADE" fieldtype="%s" SUBTYPE="%s"' % (kind, subtype))
    return packet(row(value), fields=fields)


NO_CPF = FIELDS.replace(b'<FIELD attrname="NU_CPF" fieldtype="string" WIDTH="11"/>', b"")

CASES = [
    # (name, packet, exit status, failure, output)
    ("empty packet", packet(b""), 0, "", b""),
    ("one line of 171 and CR LF", packet(row(b"123", b"Posto")), 0, "",
     line(b"123", b"Posto")),
    ("ends trimmed of 0..32, not of 160",
     packet(row(b"&#009; a b &#013;&#010;", b"\xa0x\xa0")), 0, "", line(b"a b", b"\xa0x\xa0")),
    ("a long value is written whole", packet(row(b"x" * 35)), 0, "", line(b"x" * 35)),
    ("a line break inside stays", packet(row(b"a&#013;&#010;b")), 0, "", line(b"a\r\nb")),
    ("literal TAB, LF and CR LF are one blank each", packet(row(b"a\tb\nc\r\nd")), 0, "",
     line(b"a b c d")),
    ("names in any case, other fields ignored",
     packet(b'<ROW co_unidade="7" X="y"/>', fields=FIELDS.replace(b"CO_UNIDADE", b"co_unidade")
            + b'<FIELD attrname="X" fieldtype="i4"/>'), 0, "", line(b"7")),
    ("8-bit packet: bytes stand, a reference up to 255 is that byte",
     packet(row(b"S\xe3o &#150;&#233;&#8364;&#321;")), 0, "", line(b"S\xe3o \x96\xe9\x80?")),
    ("UTF-8 packet: through Windows-1252, else '?'",
     packet(row("São – Ł € 😀".encode()), UTF8), 0, "", line(b"S\xe3o \x96 ? \x80 ?")),
    ("UTF-8 packet: a reference is a Unicode character",
     packet(row(b"&#150;&#129;&#x8D;&#233;"), UTF8), 0, "", line(b"?\x81\x8d\xe9")),
    ("UTF-8 packet: a stray byte is a Windows-1252 byte",
     packet(row(b"caf\xe9 \x80 \x81"), UTF8), 0, "", line(b"caf\xe9 \x80 \x81")),
    ("two surrogate references are one character", packet(row(b"&#55357;&#56832;|&#55357;")),
     0, "", line(b"?|?")),
    ("undeclared but all UTF-8", packet(row("Jo\u00e3o".encode())), 0, "", line(b"Jo\xe3o")),
    ("a BOM says UTF-8", b"\xef\xbb\xbf" + packet(row(b"&#150;")), 0, "", line(b"?")),
    ("latin-1 declared is bytes",
     packet(row(b"&#150;\xe9"), b'<?xml version="1.0" encoding="latin-1"?>'), 0, "",
     line(b"\x96\xe9")),
    ("bare & and < are text", packet(row(b"AT&T a < b &amp")), 0, "", line(b"AT&T a < b &amp")),
    ("a repeated attribute: the first counts",
     packet(b'<ROW CO_UNIDADE="1" CO_UNIDADE="2"/>'), 0, "", line(b"1")),
    ("superseded and deleted rows are not records; an edit stands at its first place",
     packet(row(b"1", state=b"5") + row(b"2", state=b"4") + row(b"3", state=b"6")
            + row(b"1b", state=b"12"), params=b'<PARAMS CHANGE_LOG="1 0 4 2 0 4 3 0 4 4 1 8 3 0 2"/>'),
     0, "", line(b"1b") + line(b"2")),
    ("typed: integer", typed(b"i4", b"-007"), 0, "", line(b"-7")),
    ("typed: real rounded to 15 digits, halves to even",
     typed(b"r8", b"90.15748031496059"), 0, "", line(b"90,1574803149606")),
    ("typed: real tie", typed(b"r8", b"2717077608221385"), 0, "", line(b"2,71707760822138E15")),
    ("typed: small real", typed(b"r8", b"0.00005"), 0, "", line(b"5E-5")),
    ("typed: fixed keeps its digits", typed(b"fixed", b"-0012.3400"), 0, "", line(b"-12,34")),
    ("typed: dateTime", typed(b"dateTime", b"19950202T01:05:03000"), 0, "",
     line(b"02/02/1995 01:05:03")),
    ("typed: dateTime at midnight", typed(b"dateTime", b"19950202T00:00:00000"), 0, "",
     line(b"02/02/1995")),
    ("typed: boolean", typed(b"boolean", b"true"), 0, "", line(b"True")),
    ("typed: Base64 blob", typed(b"bin.hex", b"QUJD", b"Graphics"), 0, "", line(b"ABC")),
    ("a bad typed value fails its record after the earlier lines",
     packet(row(b"1") + row(b"x"), fields=FIELDS.replace(b'CO_UNIDADE" fieldtype="string"',
                                                          b'CO_UNIDADE" fieldtype="i2"')),
     1, RECORD_FAILURE, line(b"1")),
    ("a field missing fails the first record after the columns before it",
     packet(row(b"1", b"2"), fields=NO_CPF), 1, RECORD_FAILURE, line(b"1", b"2")[:153]),
    ("an undeclared entity refuses the packet", packet(row(b"1") + row(b"a&nbsp;b")), 1,
     LOAD_FAILURE, b""),
    ("a NUL refuses the packet", packet(row(b"a\x00b")), 1, LOAD_FAILURE, b""),
    ("text after the packet refuses it", packet(row()) + b"x", 1, LOAD_FAILURE, b""),
    ("a DOCTYPE that declares refuses it",
     b'<!DOCTYPE DATAPACKET [<!ENTITY e "X">]>' + packet(row()), 1, LOAD_FAILURE, b""),
    ("a delta packet is refused", packet(row(), params=b'<PARAMS DATASET_DELTA="TRUE"/>'), 1,
     LOAD_FAILURE, b""),
    ("an unknown encoding is refused", packet(row(), b'<?xml version="1.0" encoding="UTF-16"?>'),
     1, LOAD_FAILURE, b""),
    ("a binary packet is refused", b"\x96\x19\xe0\xbd\x01\x00\x00\x00", 1, LOAD_FAILURE, b""),
]


# Change logs: (CHANGE_LOG, RowState per row, the records' rows in order).
ORDERS = [
    ("", [0, 1, 2, 3, 4, 5, 6, 8, 12, 13, 14, 64], [1, 5, 8, 9, 12]),
    ("1 0 4 2 0 4 3 0 4 4 1 8", [5, 4, 4, 12], [4, 2, 3]),
    ("1 0 4 2 0 4 3 1 8 4 0 4 5 2 8 6 3 8 4 0 2", [5, 5, 13, 6, 12, 12], [6, 5]),
    ("3 1 8 4 1 8", [4, 0, 0, 0], [1, 3, 4, 2]),
    ("FALSE", [0, 0], [1, 2]),
    ("1 99 8 0 2 8 2 2 8", [0, 0], [1, 2]),
    ("3 2 8 2 3 8 4 3 8", [0] * 5, [1, 2, 3, 4, 5]),
]


def check_cases():
    failed = 0
    for log, states, want in ORDERS:
        got = reference.record_order([{"RowState": str(s)} for s in states], log)
        if got != want:
            failed += 1
            print("selftest: FAILED change log %r: got %s, want %s" % (log, got, want))
    for name, data, status, failure, output in CASES:
        result = reference.convert(data)
        if (result.status, result.failure, result.output) != (status, failure, output):
            failed += 1
            print("selftest: FAILED %s: got exit %d %r %r (%s), want exit %d %r %r"
                  % (name, result.status, result.failure, result.output, result.cause, status,
                     failure, output))
    print("selftest: %d cases written by hand, %d failed" % (len(CASES) + len(ORDERS), failed))
    return failed


def check_real(cli):
    if not os.path.isdir(packets.REAL_DIR):
        print("selftest: no real packets at %s: skipped" % packets.REAL_DIR)
        return 0
    failed = checked = 0
    with tempfile.TemporaryDirectory() as scratch:
        for name in sorted(os.listdir(packets.REAL_DIR)):
            if name.endswith(".md"):
                continue
            with open(os.path.join(packets.REAL_DIR, name), "rb") as source:
                original = source.read()
            for data in (original, packets.twelve_named(original, 0),
                         packets.twelve_named(original, 5)):
                path = os.path.join(scratch, "pacote.xml")
                with open(path, "wb") as target:
                    target.write(data)
                done = subprocess.run([cli, path, path + ".txt"], stderr=subprocess.PIPE)
                with open(path + ".txt", "rb") as produced:
                    output = produced.read()
                failure = done.stderr.decode("utf-8", "replace").split("\n", 1)[0]
                if done.returncode == 0:
                    failure = ""
                result = reference.convert(data)
                checked += 1
                if (result.status, result.failure, result.output) != (done.returncode, failure,
                                                                        output):
                    failed += 1
                    print("selftest: FAILED real %s: reference exit %d %r %d bytes (%s), "
                          "tradulo-cli exit %d %r %d bytes" % (
                              name, result.status, result.failure, len(result.output),
                              result.cause, done.returncode, failure, len(output)))
    print("selftest: %d real packets and their mappings, %d failed" % (checked, failed))
    return failed


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--cli")
    args = parser.parse_args()
    failed = check_cases()
    if args.cli:
        failed += check_real(os.path.abspath(args.cli))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
