#!/usr/bin/python3
"""Data packets as users' exports are, for holding tradulo-cli to the reference converter.

    python3 tests/reference/packets.py --seed S --count N --output FOLDER

Packet I of seed S is the same on every machine (random.Random, seeded with both). Each one
draws a family and, within it, a writer's habits:

- engine: one line, the declaration and two blanks, attributes in FIELDS order with RowState
  first, the engine's escapes; plain (Windows-1252 bytes, nothing declared) or UTF-8;
- writer: what other writers do: indentation, other attribute orders, blanks and line ends
  inside tags, single quotes, a BOM, other declared encodings or none, <ROWDATA/>, comments,
  other elements among the rows;
- sloppy: what the program takes and XML does not (a bare "&", a "<" in a value, a repeated
  attribute, control characters, blanks before the declaration);
- record: a record that cannot be converted (a field missing, a bad typed value);
- load: a packet that cannot be loaded (a NUL, text after the root, a DOCTYPE that declares
  entities, a cut, a delta packet, an unknown encoding, a binary packet, a bad RowState);
- real: a real packet beside the project (../shared/datapackets/real) with twelve FIELD
  declarations added that name its own fields after the twelve columns, so that its rows,
  byte for byte, are converted.

Values and field names take characters from every Unicode block, as bytes and as references:
packet I of a run holds a window of 64 code points of the BMP that moves on with I (so that
1,024 packets pass over all of it) and a sample of the planes above. Change logs edit, insert
and delete. Sizes: most packets are small; `size` asks for a packet past a number of bytes.
"""
import argparse
import base64
import os
import random
import re
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import reference  # noqa: E402  (the layout and XML's name classes, to write valid names)

LAYOUT = reference.LAYOUT
NAME_START = re.compile("[%s]" % reference.XML_NAME_START)
NAME_CHAR = re.compile("[%s]" % reference.XML_NAME_CHAR)
# The shared test material beside the project, or where TRADULO_SHARED_DIR says.
SHARED_DIR = os.environ.get("TRADULO_SHARED_DIR") or os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "shared")
REAL_DIR = os.path.normpath(os.path.join(SHARED_DIR, "datapackets", "real"))

WORDS = ("Unidade Básica de Saúde", "Hospital Municipal", "Policlínica", "Clínica Médica",
         "Laboratório de Análises", "Farmácia Popular", "São José", "Nossa Senhora da Conceição",
         "Santo Antônio", "Jardim Ângela", "Vila Esperança", "Água Branca", "Três Poços",
         "Jacarepaguá", "Santa Efigênia", "Irmã Dulce", "Núcleo de Apoio à Saúde da Família",
         "Ação Social", "Nº 2", "1ª Região", "“Projeto Viver”", "– Unidade Centro", "Saúde & Vida",
         "Łódź", "Gdańsk", "Kraków", "Šibenik", "Ærøskøbing", "Mañana", "Ελλάδα", "Москва",
         "ירושלים", "القاهرة", "Հայաստան", "ქართული", "हिन्दी", "東京", "서울", "ไทย", "😀 emoji",
         "Œuvre", "Straße", "€ 10,00", "½ ¼ ¾", "naïve café", "Zürich", "İstanbul", "ĳ ŉ ſ")
EXTRA_NAMES = ("CO_CNES", "NO_RAZAO_SOCIAL", "NO_LOGRADOURO", "NU_ENDERECO", "NO_BAIRRO",
               "CO_CEP", "QT_LEITOS", "NU_LATITUDE", "DT_ATUALIZACAO", "Species_No",
               "Length__cm_", "Observação", "Município", "Ração", "Ñandú", "Größe", "Ωmega",
               "Имя", "שם", "名前", "Ĳssel", "CO_UNIDADE_ANTIGO", "NU_CPF2", "CO_PALTIR6")
TYPES = ("i1", "i2", "i4", "i8", "ui1", "ui2", "ui4", "ui8", "r8", "r4", "r10", "r8:Money",
         "fixed", "fixedFMT", "date", "time", "dateTime", "SQLdateTime", "boolean",
         "bin.hex:Text", "bin.hex:WideText", "bin.hex:Graphics", "bin.hex:Binary",
         "bin.hex:TypedBinary", "bin.hex", "string.uni", "string:FixedChar", "i4:Autoinc",
         "nested")
FAMILIES = (("engine", 48), ("writer", 22), ("sloppy", 8), ("record", 6), ("reference", 3),
            ("load", 8), ("real", 5))
BAD_REFERENCES = ("&nbsp;", "&e;", "&foo;", "&#xZZ;", "&#;", "&#0;", "&#XE9;", "&#1114112;",
                  "&#99999999999;", "&#x;", "&#12a;", "&_a;", "&a.b;")
BYTE_ENCODINGS = ("ISO-8859-1", "latin1", "windows-1252", "cp1252", "us-ascii", "Windows-1252")


def window(index, size=64):
    """The code points packet `index` holds: a window of the BMP that moves on with the index;
    where the BMP has surrogates, a window of the planes above instead (the 32 windows there
    spread over all sixteen planes)."""
    start = (index * size) % 0x10000
    if 0xD800 <= start <= 0xDFFF:
        start = 0x10000 + (start - 0xD800) * 0x200
    return [code for code in range(start, start + size) if code]


def fits_1252(char):
    try:
        char.encode("cp1252")
        return True
    except UnicodeEncodeError:
        return False


class Style:
    """A writer's habits, drawn once per packet."""

    def __init__(self, rng, family):
        self.family = family
        engine = family in ("engine", "record") or rng.random() < 0.2
        self.engine = engine
        self.utf8 = rng.random() < 0.55
        # How the encoding is told: declared (UTF-8 or a byte encoding) or not at all.
        self.declared = True
        self.encoding_name = "UTF-8" if self.utf8 else None
        self.bom = False
        if not engine:
            self.bom = rng.random() < 0.15
            if self.utf8:
                self.encoding_name = rng.choice(("UTF-8", "utf-8", "UTF-8", None))
            elif rng.random() < 0.3:
                self.encoding_name = rng.choice(BYTE_ENCODINGS)
            self.declared = rng.random() < 0.85
        self.quote = '"' if engine or rng.random() < 0.7 else "'"
        self.indent = None if engine else rng.choice((None, "\n", "\r\n", "\n", "\r\n  "))
        self.tag_blanks = not engine and rng.random() < 0.3
        self.order = "fields" if engine else rng.choice(("fields", "fields", "shuffled",
                                                         "rowstate-last"))
        self.ref_rate = rng.choice((0.0, 0.05, 0.3, 1.0)) if self.utf8 else 0.0
        self.hex_rate = rng.choice((0.0, 0.5, 1.0))
        self.pad_refs = rng.choice((0, 3, 3, 7))
        self.raw_breaks = not engine and rng.random() < 0.2
        self.surrogate_pairs = rng.random() < 0.3  # astral characters as two references
        self.sloppy = family == "sloppy"
        self.stray_bytes = self.utf8 and family in ("writer", "sloppy") and rng.random() < 0.15


class Writer:
    """Writes one packet in a style: text in, markup bytes out."""

    def __init__(self, rng, style):
        self.rng = rng
        self.style = style

    # Characters --------------------------------------------------------------------------
    def reference(self, code):
        style = self.style
        if style.surrogate_pairs and code > 0xFFFF:
            code -= 0x10000
            return self.reference(0xD800 + (code >> 10)) + self.reference(0xDC00 + (code & 0x3FF))
        width = self.rng.choice((0, style.pad_refs))
        if self.rng.random() < style.hex_rate:
            return "&#x%0*X;" % (width, code) if self.rng.random() < 0.5 else "&#x%0*x;" % (
                width, code)
        return "&#%0*d;" % (width, code)

    def escaped(self, text, in_name=False):
        """Attribute value text as the writer puts it between quotes."""
        style = self.style
        rng = self.rng
        out = []
        for char in text:
            code = ord(char)
            if char == "&":
                out.append("&" if style.sloppy and rng.random() < 0.5 else "&amp;")
            elif char == "<":
                out.append("<" if style.sloppy and rng.random() < 0.5 else "&lt;")
            elif char == ">":
                out.append(">" if not style.engine and rng.random() < 0.5 else "&gt;")
            elif char == '"':
                out.append('"' if style.quote == "'" else "&quot;")
            elif char == "'":
                out.append("'" if style.quote == '"' and not style.engine else "&apos;")
            elif char in "\t\r\n":
                out.append(char if style.raw_breaks and rng.random() < 0.5
                           else "&#%03d;" % code)
            elif code < 32:
                out.append(char if style.sloppy and rng.random() < 0.3 else "&#%03d;" % code)
            elif char == "\\" and style.engine:
                out.append("&#092;")
            elif code < 128:
                out.append(char)
            elif style.utf8:
                if code in (0xFFFE, 0xFFFF) and not style.sloppy:
                    out.append(self.reference(code))
                elif rng.random() < style.ref_rate:
                    out.append(self.reference(code))
                else:
                    out.append(char)
            elif fits_1252(char) and (code > 0xFF or code >= 0xA0):
                out.append(char)  # written as its byte
            else:
                out.append(self.reference(code))
        return "".join(out)

    def encode(self, markup):
        """The packet's text as the file's bytes."""
        if self.style.utf8:
            # A stray byte stands as U+DC80..U+DCFF (as Python's own surrogateescape has it).
            return markup.encode("utf-8", "surrogateescape")
        return markup.encode("cp1252")

    def attribute(self, name, value):
        blank = " "
        if self.style.tag_blanks:
            blank = self.rng.choice((" ", "  ", "\n  ", "\r\n\t", "\t"))
        equals = "="
        if self.style.tag_blanks and self.rng.random() < 0.3:
            equals = self.rng.choice((" = ", "=\n", " ="))
        quote = self.style.quote
        if isinstance(value, tuple):  # ("raw", markup): written as it stands
            text = value[1]
        elif self.style.stray_bytes and self.rng.random() < 0.3:
            text = self.stray(value)
        else:
            text = self.escaped(value)
        return "%s%s%s%s%s%s" % (blank, name, equals, quote, text, quote)

    def stray(self, value):
        """The value in Windows-1252 bytes inside a UTF-8 packet, as some exports have it."""
        escaped = self.escaped(value)
        try:
            data = escaped.encode("cp1252")
        except UnicodeEncodeError:
            return escaped
        return data.decode("utf-8", "surrogateescape")

    def tag_end(self):
        if self.style.tag_blanks and self.rng.random() < 0.5:
            return self.rng.choice((" ", "\n", "\r\n  ")) + "/>"
        return "/>"

    def line(self, depth):
        indent = self.style.indent
        if indent is None:
            return ""
        return indent + "  " * depth


# Values -------------------------------------------------------------------------------------

class Values:
    """Text for values, drawn from words, digits, the packet's Unicode window and the planes
    above, with the blanks, control characters and lengths that users' data has."""

    def __init__(self, rng, index, style, plain=False):
        self.rng = rng
        self.style = style
        self.plain = plain  # words and digits only, as most rows are
        self.window = [chr(code) for code in window(index)]
        self.astral = [chr(rng.randrange(0x10000, 0x110000)) for _ in range(4)]
        self.astral += [chr(code) for code in (0x1F600, 0x10000, 0x10FFFD, 0x20000)]

    def chars(self, count):
        rng = self.rng
        pool = self.window if rng.random() < 0.85 else self.astral
        return "".join(rng.choice(pool) for _ in range(count))

    def text(self, width):
        rng = self.rng
        if self.plain:
            if rng.random() < 0.5:
                return "".join(rng.choice("0123456789") for _ in range(rng.randint(1, width)))
            return " ".join(rng.choice(WORDS) for _ in range(rng.randint(1, 3)))
        shape = rng.random()
        if shape < 0.25:
            text = "".join(rng.choice("0123456789") for _ in range(rng.randint(1, width)))
        elif shape < 0.5:
            text = " ".join(rng.choice(WORDS) for _ in range(rng.randint(1, 3)))
        elif shape < 0.8:
            text = self.chars(rng.randint(1, max(2, width)))
        elif shape < 0.9:
            text = rng.choice(WORDS) + " " + self.chars(rng.randint(1, 8)) + " " + rng.choice(
                WORDS)
        else:
            text = self.chars(width + rng.randint(1, 40))  # longer than its column
        if rng.random() < 0.03:
            at = rng.randint(0, len(text))
            text = text[:at] + chr(rng.randrange(0x80, 0xA0)) + text[at:]
        roll = rng.random()
        if roll < 0.08:
            text = rng.choice((" ", "  ", "\t", "\r\n", "\x01", "\x1f ", "\xa0")) + text
        elif roll < 0.16:
            text += rng.choice((" ", "   ", "\t", "\r\n", " \x0b", "\xa0", "\u3000"))
        elif roll < 0.2:
            at = rng.randint(0, len(text))
            text = text[:at] + rng.choice(("\r\n", "\n", "\t", "&", "<b>", '"', "'", "\\",
                                           "a & b", "AT&T")) + text[at:]
        return text


def typed_value(rng, kind, valid=True):
    """A value of a FIELD type as the engine writes it (or, not valid, as it must not)."""
    base = kind.split(":")[0]
    if not valid:
        return rng.choice({
            "i1": ("128", "-129", "1a", "-", "1.0"), "i2": ("40000", "x"),
            "i4": ("2147483648", "12a", "+", " 1"), "i8": ("9223372036854775808", "1e3"),
            "ui1": ("-1", "256"), "ui2": ("65536",), "ui4": ("4294967296",),
            "ui8": ("-1", "18446744073709551616"), "r8": ("1,5", "abc", "1.5 ", "1e", "--1"),
            "r4": ("x",), "fixed": ("1.2.3", "1,5"), "fixedFMT": ("abc",),
            "date": ("19970229", "1996-11-30", "19961131", "2024013"),
            "time": ("25:00:00000", "10:60:00000", "1:00:00000"),
            "dateTime": ("19950202X01:05:03000", "19950202T1:05:03"),
            "SQLdateTime": ("20240230",), "boolean": ("yes", "1", "T"),
            "bin.hex": ("AQI", "QQ=A", "Q!=="),
        }.get(base, ("",)))
    if base in ("i1", "i2", "i4", "i8", "ui1", "ui2", "ui4", "ui8"):
        bits = int(base.lstrip("ui"))
        signed = base.startswith("i")
        low, high = (-2 ** (bits * 8 - 1), 2 ** (bits * 8 - 1) - 1) if signed else (
            0, 2 ** (bits * 8) - 1)
        number = rng.choice((low, high, 0, rng.randint(low, high), rng.randint(-100, 100) if
                             signed else rng.randint(0, 100)))
        text = str(number)
        roll = rng.random()
        if roll < 0.1:
            text = ("-" if number < 0 else "") + "00" + str(abs(number))
        elif roll < 0.15 and number >= 0:
            text = "+" + text
        elif roll < 0.18:
            text = "-0"
        return text
    if base in ("r8", "r4", "r10"):
        roll = rng.random()
        if roll < 0.3:
            number = rng.uniform(-1e6, 1e6)
            if base == "r4":
                number = struct.unpack("<f", struct.pack("<f", number))[0]
            return repr(number).replace("e+", "e")
        if roll < 0.45:
            return str(rng.randint(-10 ** 17, 10 ** 17))
        if roll < 0.6:
            return "%.*g" % (rng.randint(1, 17), rng.uniform(-1, 1) * 10 ** rng.randint(-20, 20))
        if roll < 0.7:
            # Integers of 16 digits that fall on a half at 15 significant digits.
            return str(rng.randrange(10 ** 14, 10 ** 15)) + "5"
        return rng.choice(("0", "-0", "0.95", "1E15", "1.5e20", "0.0001", "0.00005", "1e-7",
                           "123456789012345", "19.6850393700787", "90.15748031496059",
                           "-33292.9375", ".5", "5.", "1e308", "3.4e38", "1e-320", "+2.5",
                           "0.1", "100", "1E+5", "999999999999999.9", "1e-400", "1e400",
                           "inf", "-Infinity", "NaN"))
    if base in ("fixed", "fixedFMT"):
        whole = str(rng.randint(0, 10 ** rng.randint(1, 18)))
        fraction = "".join(rng.choice("0123456789") for _ in range(rng.randint(0, 6)))
        text = rng.choice(("", "-", "+")) + rng.choice(("", "00")) + whole + (
            "." + fraction if fraction or rng.random() < 0.2 else "")
        return rng.choice((text, text, text, "-0.000", "0", ".5", "12.5000", "1e5", "1.5E-7",
                           "INF"))
    if base == "date":
        return "%04d%02d%02d" % (rng.randint(1, 9999), rng.randint(1, 12), rng.randint(1, 28))
    if base == "time":
        return "%02d:%02d:%02d%03d" % (rng.randint(0, 23), rng.randint(0, 59),
                                       rng.randint(0, 59), rng.choice((0, rng.randint(0, 999))))
    if base in ("dateTime", "SQLdateTime"):
        day = "%04d%02d%02d" % (rng.randint(1900, 2100), rng.randint(1, 12), rng.randint(1, 28))
        roll = rng.random()
        if roll < 0.3:
            return day
        if roll < 0.4:
            return day + rng.choice(("T00:00:00000", "T00:00:00500"))
        return day + "T%02d:%02d:%02d%03d" % (rng.randint(0, 23), rng.randint(0, 59),
                                              rng.randint(0, 59), rng.randint(0, 999))
    if base == "boolean":
        return rng.choice(("TRUE", "FALSE", "true", "False"))
    if kind in ("bin.hex:Graphics", "bin.hex:Binary", "bin.hex:TypedBinary", "bin.hex"):
        data = bytes(rng.randrange(256) for _ in range(rng.randint(1, 40)))
        text = base64.b64encode(data).decode()
        if rng.random() < 0.1 and len(text) > 4:
            text = text[:4] + " " + text[4:]
        return text
    return None  # text


# The packet ------------------------------------------------------------------------------

class FieldPlan:
    def __init__(self, name, attribute, kind, width=None, fieldname=None, declared_name=None):
        self.name = name              # the ROW attribute's name
        self.attribute = attribute    # its attrname as written (may hold references)
        self.kind = kind
        self.width = width
        self.fieldname = fieldname
        self.column = None            # the layout column it stands for, if any


def case_variant(rng, name):
    roll = rng.random()
    if roll < 0.6:
        return name
    if roll < 0.75:
        return name.lower()
    return "".join(c.lower() if rng.random() < 0.5 else c for c in name)


def xml_name(rng, values, utf8):
    """A field name beyond ASCII that XML allows as a name, in the packet's characters."""
    name = rng.choice(EXTRA_NAMES)
    if utf8 and rng.random() < 0.5:
        extra = [c for c in values.window + values.astral if NAME_CHAR.match(c)]
        if extra:
            name += "_" + "".join(rng.choice(extra) for _ in range(rng.randint(1, 4)))
    if not utf8:
        name = "".join(c if ord(c) < 0x80 or (0xC0 <= ord(c) <= 0xFF and NAME_CHAR.match(c))
                       else "_" for c in name)
    return name


def plan_fields(rng, style, values):
    fields = []
    for column, (name, width) in enumerate(LAYOUT):
        kind = "string"
        if rng.random() < 0.08:
            kind = rng.choice(TYPES)
        plan = FieldPlan(case_variant(rng, name), None, kind, width + rng.choice((0, 0, 5, -2)))
        plan.column = column
        roll = rng.random()
        if roll < 0.05:
            # The real name in fieldname, a mangled one as the attribute.
            plan.fieldname = case_variant(rng, name)
            plan.name = name + "_" + str(rng.randint(1, 99))
        fields.append(plan)
    # Extra fields, before, among and after the twelve.
    for _ in range(rng.choice((0, 0, 1, 3, 10))):
        kind = rng.choice(TYPES + ("string",) * 10)
        plan = FieldPlan(xml_name(rng, values, style.utf8), None, kind, rng.randint(1, 200))
        if rng.random() < 0.1:
            plan.fieldname = rng.choice(WORDS)
        fields.insert(rng.randint(0, len(fields)), plan)
    names = set()
    unique = []
    for plan in fields:
        if plan.name not in names:
            names.add(plan.name)
            unique.append(plan)
    fields = unique
    # A twelve's name in a field that comes earlier, spelled with a letter that only Unicode
    # folds to ASCII: the first field whose name matches counts, so this one must not.
    if style.utf8 and rng.random() < 0.05:
        target = rng.choice(fields[:])
        if target.column is not None:
            name = LAYOUT[target.column][0]
            for ascii_char, other in (("I", "ı"), ("S", "ſ"), ("K", "K"), ("I", "İ")):
                if ascii_char in name:
                    look_alike = name.replace(ascii_char, other, 1)
                    fields.insert(0, FieldPlan(look_alike, None, "string", 10))
                    break
    return fields


def field_markup(writer, plan):
    rng = writer.rng
    style = writer.style
    attribute = plan.name
    if plan.attribute is None and rng.random() < 0.15:
        # The name written with references, as a writer may.
        attribute = "".join(writer.reference(ord(c)) if rng.random() < 0.3 else c
                            for c in plan.name)
        attrname = writer.style.quote + attribute + writer.style.quote
        pieces = [" attrname=" + attrname]
    else:
        pieces = [writer.attribute("attrname", plan.name)]
    if plan.fieldname is not None:
        pieces.insert(0, writer.attribute("fieldname", plan.fieldname))
    kind, _, subtype = plan.kind.partition(":")
    pieces.append(writer.attribute("fieldtype", kind.upper() if not style.engine and
                                   rng.random() < 0.05 else kind))
    if subtype:
        pieces.append(writer.attribute("SUBTYPE", subtype))
    if kind in ("string", "string.uni", "bin.hex") and plan.width:
        pieces.append(writer.attribute("WIDTH", str(plan.width)))
    if kind in ("fixed", "fixedFMT"):
        pieces.append(writer.attribute("WIDTH", "32"))
        pieces.append(writer.attribute("DECIMALS", str(rng.randint(0, 8))))
    if not style.engine and rng.random() < 0.2:
        rng.shuffle(pieces)
    inner = ""
    if kind == "nested":
        inner = ('<FIELDS><FIELD attrname="Qty" fieldtype="i4"/></FIELDS><PARAMS/>')
    if inner:
        return "<FIELD" + "".join(pieces) + ">" + inner + "</FIELD>"
    return "<FIELD" + "".join(pieces) + writer.tag_end()


class Record:
    def __init__(self, values):
        self.values = values   # field name -> text or None (absent)
        self.state = None


def row_values(rng, plans, values, row_number, bad):
    out = {}
    for plan in plans:
        if rng.random() < 0.07:
            out[plan.name] = None
            continue
        typed = typed_value(rng, plan.kind)
        if plan.kind == "nested":
            out[plan.name] = None
        elif typed is not None:
            out[plan.name] = typed
        elif plan.column == 0:
            out[plan.name] = "%d %s" % (row_number, values.text(10))
        else:
            out[plan.name] = values.text(plan.width or 20)
    if bad:
        typed = [plan for plan in plans if plan.column is not None and typed_value(
            rng, plan.kind) is not None]
        if typed:
            plan = rng.choice(typed)
            out[plan.name] = typed_value(rng, plan.kind, valid=False)
    return out


def change_log(rng, records, plans, values):
    """Edits, inserts and deletions as the engine logs them: (rows, CHANGE_LOG text)."""
    rows = []
    log = []
    all_inserted = rng.random() < 0.5
    chains = []  # per record: its current row index (0-based)
    for record in records:
        record.state = 4 if all_inserted else None
        rows.append(record)
        chains.append(len(rows) - 1)
        if all_inserted:
            log += [len(rows), 0, 4]
    for _ in range(rng.randint(1, max(1, len(records)))):
        roll = rng.random()
        live = [i for i, row in enumerate(chains) if row is not None]
        if roll < 0.25 or not live:
            record = Record(row_values(rng, plans, values, len(rows) + 1, False))
            record.state = 4
            rows.append(record)
            chains.append(len(rows) - 1)
            log += [len(rows), 0, 4]
        elif roll < 0.8:
            chain = rng.choice(live)
            old = rows[chains[chain]]
            new = Record(dict(old.values))
            fresh = row_values(rng, plans, values, len(rows) + 1, False)
            for name in list(new.values):
                if rng.random() < 0.3:
                    new.values[name] = fresh.get(name)
            new.state = 8 | ((old.state or 0) & 4)
            old.state = (old.state or 0) | 1
            rows.append(new)
            log += [len(rows), chains[chain] + 1, 8]
            chains[chain] = len(rows) - 1
        else:
            chain = rng.choice(live)
            old = rows[chains[chain]]
            old.state = (old.state or 0) | 2
            log += [chains[chain] + 1, 0, 2]
            chains[chain] = None
    return rows, " ".join(str(n) for n in log)


def packet_markup(rng, writer, plans, rows, log, extras):
    style = writer.style
    parts = []
    if style.declared:
        declaration = '<?xml version="1.0"'
        if style.encoding_name:
            declaration += ' encoding="%s"' % style.encoding_name
        declaration += ' standalone="yes"?>'
        if not style.engine and rng.random() < 0.2:
            declaration = declaration.replace('"', "'")
        if extras.get("upper-declaration"):
            declaration = declaration.replace("encoding", "ENCODING")
        parts.append(declaration + ("  " if style.indent is None else style.indent))
    if extras.get("doctype"):
        parts.append(extras["doctype"])
    parts.append('<DATAPACKET Version="2.0">')
    metadata = [writer.line(1), "<METADATA>", writer.line(2), "<FIELDS>"]
    for plan in plans:
        metadata += [writer.line(3), field_markup(writer, plan)]
    metadata += [writer.line(2), "</FIELDS>", writer.line(2)]
    params = ""
    if log:
        if extras.get("metadata-references"):
            log = ("raw", log.replace(" ", rng.choice(("&#32;", "&#x20;", "&#10;", " "))))
        params += writer.attribute("CHANGE_LOG", log)
    if extras.get("delta"):
        params += writer.attribute("DATASET_DELTA", extras["delta"])
    if rng.random() < 0.5:
        params += writer.attribute("LCID", "1046")
    if rng.random() < 0.2:
        params += writer.attribute("DEFAULT_ORDER", "1")
    metadata += ["<PARAMS", params, "/>", writer.line(1), "</METADATA>"]
    rowdata = []
    for row_number, record in enumerate(rows, 1):
        rowdata.append(writer.line(2))
        rowdata.append(row_markup(rng, writer, plans, record))
        if not style.engine and rng.random() < 0.02:
            rowdata.append(rng.choice(("<!-- comentário -->", "<?pi x?>", '<OTHER S="b"/>',
                                       "texto & mais", "<![CDATA[<ROW/>]]>",
                                       '<?xml version="1.0"?>')))
        if extras.get("text-reference") and row_number == len(rows) // 2 + 1:
            rowdata.append(extras["text-reference"])
    if extras.get("rows-first"):
        parts += [writer.line(1), "<ROWDATA>"] + rowdata + [writer.line(1), "</ROWDATA>"]
        parts += metadata
    else:
        parts += metadata
        if not rows and not style.engine and rng.random() < 0.5:
            parts += [writer.line(1), rng.choice(("<ROWDATA/>", ""))]
        else:
            parts += [writer.line(1), "<ROWDATA>"] + rowdata + [writer.line(1), "</ROWDATA>"]
    parts.append(writer.line(0) + "</DATAPACKET>")
    if style.indent is not None and rng.random() < 0.5:
        parts.append(style.indent.strip(" "))
    return "".join(parts)


def row_markup(rng, writer, plans, record):
    style = writer.style
    pieces = []
    for plan in plans:
        value = record.values.get(plan.name)
        if value is not None:
            pieces.append((plan.name, value))
    if style.order == "shuffled":
        rng.shuffle(pieces)
    if record.state is not None:
        state = ("RowState", str(record.state))
        if getattr(record, "state_reference", False):
            state = ("RowState", ("raw", "".join("&#%d;" % ord(c) for c in str(record.state))))
        if style.order == "rowstate-last":
            pieces.append(state)
        else:
            pieces.insert(0, state)
    if style.sloppy and pieces and rng.random() < 0.2:
        # A repeated attribute: the first counts.
        name, value = rng.choice(pieces)
        pieces.append((name, "repetido"))
    markup = "<ROW" + "".join(writer.attribute(name, value) for name, value in pieces)
    if style.sloppy and rng.random() < 0.05:
        return markup + "><ROWItems Qty=\"2\"/></ROW>"
    return markup + writer.tag_end()


# Families -----------------------------------------------------------------------------------

def packet(seed, index, size=0):
    """(name, bytes) of packet `index` of `seed`; `size` asks for a packet past that many
    bytes."""
    rng = random.Random("%s:%s" % (seed, index))
    family = rng.choices([name for name, _ in FAMILIES], [w for _, w in FAMILIES])[0]
    if size:
        family = "engine" if rng.random() < 0.7 else "writer"
    if family == "real":
        made = real_packet(rng)
        if made is not None:
            return "%s-%d-real" % (seed, index), made
        family = "engine"
    style = Style(rng, family)
    values = Values(rng, index, style)
    writer = Writer(rng, style)
    plans = plan_fields(rng, style, values)
    extras = {}
    count = rng.choice((0, 1, 1, 2, 3, 5, 8, 13, 30, 60, 200))
    if size:
        count = 0
    bad_record = family == "record" and rng.random() < 0.6
    records = [Record(row_values(rng, plans, values, n + 1, bad_record and n == count // 2))
               for n in range(count)]
    if family == "record" and not bad_record:
        # A field of the twelve left out of the metadata; the rows still carry it.
        twelve = [plan for plan in plans if plan.column is not None]
        plans = [plan for plan in plans if plan is not rng.choice(twelve)]
    log = ""
    rows = records
    if records and rng.random() < 0.25:
        rows, log = change_log(rng, records, plans, values)
    elif records and rng.random() < 0.2:
        for record in records:
            record.state = rng.choice((0, 4, 4, 8, 12, 64))
    if family == "writer" and rng.random() < 0.05:
        extras["rows-first"] = True
    if family == "writer" and rng.random() < 0.05:
        extras["doctype"] = '<!DOCTYPE DATAPACKET SYSTEM "pacote.dtd">'
    if family == "sloppy" and rng.random() < 0.1:
        extras["upper-declaration"] = True
    if family == "writer" and rng.random() < 0.05:
        extras["delta"] = rng.choice(("FALSE", "0"))
    if family in ("writer", "sloppy") and log and rng.random() < 0.1:
        log = rng.choice(("FALSE", log + " 7", log.replace("0", "99", 1), log + " 2 2 8",
                          log + " 1 %d 8" % len(rows), log + " x"))
    if family == "writer" and rng.random() < 0.02:
        # References where a writer would not put them: RowState, CHANGE_LOG.
        extras["metadata-references"] = True
        for record in rows:
            record.state_reference = record.state is not None
    if family == "reference":
        bad_reference(rng, plans, rows, extras)
    markup = packet_markup(rng, writer, plans, rows, log, extras)
    if size:
        markup = grow(rng, writer, plans, values, markup, size)
    data = writer.encode(markup)
    if style.bom:
        data = b"\xef\xbb\xbf" + data
    if family == "sloppy" and rng.random() < 0.1:
        data = rng.choice((b" ", b"\r\n", b"\t \n")) * rng.randint(1, 40) + data
    elif family == "sloppy" and rng.random() < 0.05:
        # Blanks past 64 KiB before the packet.
        data = b" " * rng.choice((65535, 65536, 65537, 70000, 200000)) + data
    if family == "load":
        data = broken(rng, data, style)
    return "%s-%d-%s%s" % (seed, index, family, "-utf8" if style.utf8 else "-plain"), data


def bad_reference(rng, plans, rows, extras):
    """A text that reads like a reference but is none, in a value that is converted, one that
    is not, or in text among the rows."""
    reference_text = rng.choice(BAD_REFERENCES)
    where = rng.random()
    if where < 0.2 or not rows:
        extras["text-reference"] = reference_text
        return
    record = rng.choice(rows)
    twelve = [plan for plan in plans if plan.column is not None]
    others = [plan for plan in plans if plan.column is None]
    plan = rng.choice(others if others and where < 0.5 else twelve or others)
    record.values[plan.name] = ("raw", "a" + reference_text + "b")


def huge_packet(seed, records):
    """(name, bytes) of a packet of `records` records as the engine writes them, its text
    words and digits as most rows hold (a packet of this size is about scale: the reader's
    pieces, its two threads, the records' order)."""
    rng = random.Random("%s:huge" % seed)
    style = Style(rng, "engine")
    values = Values(rng, 0, style, plain=True)
    writer = Writer(rng, style)
    plans = plan_fields(rng, style, values)
    for plan in plans:
        if plan.column is not None or plan.kind == "nested":
            plan.kind = "string"
    markup = packet_markup(rng, writer, plans, [], "", {})
    markup = grow(rng, writer, plans, values, markup, 0, records)
    return "%s-huge-%s" % (seed, "utf8" if style.utf8 else "plain"), writer.encode(markup)


def grow(rng, writer, plans, values, markup, size, rows=0):
    """The packet with rows added until it is past `size` bytes (or has `rows` rows): a few
    hundred distinct rows, each repeated with its own number in CO_UNIDADE, so that a row out
    of place shows."""
    key = next((plan for plan in plans if plan.column == 0), None)
    templates = []
    for n in range(300):
        record = Record(row_values(rng, plans, values, n, False))
        if key is not None:
            record.values[key.name] = "@@N@@ " + (record.values.get(key.name) or "")[:12]
        templates.append(row_markup(rng, writer, plans, record).split("@@N@@"))
    pieces = []
    total = len(markup)
    number = 0
    while (total < size) if size else (number < rows):
        number += 1
        row = str(number).join(rng.choice(templates))
        pieces.append(row)
        total += len(row) + 2
    if rng.random() < 0.3:
        # One value of a few hundred KiB: it straddles the reader's pieces.
        long_value = values.text(40) * 4000
        record = Record(row_values(rng, plans, values, 0, False))
        if plans:
            record.values[rng.choice(plans).name] = long_value
        pieces.insert(len(pieces) // 2, row_markup(rng, writer, plans, record))
    at = markup.rfind("</ROWDATA>")
    if at < 0:
        at = markup.rfind("</DATAPACKET>")
        return markup[:at] + "<ROWDATA>" + "".join(pieces) + "</ROWDATA>" + markup[at:]
    return markup[:at] + "".join(pieces) + markup[at:]


def broken(rng, data, style):
    """The packet made one that cannot be loaded."""
    choice = rng.randrange(13)
    if choice == 0:
        at = rng.randrange(len(data) + 1)
        return data[:at] + b"\x00" + data[at:]
    if choice == 1:
        return data + rng.choice((b"x", data, b"<DATAPACKET/>", b"<!-- c -->>", b"&amp;"))
    if choice == 2:
        subset = rng.choice((b'<!ENTITY e "X">', b'<!ATTLIST ROW RowState CDATA "2">',
                             b'<!ENTITY l0 "lol">'))
        at = data.find(b"<DATAPACKET")
        return data[:at] + b"<!DOCTYPE DATAPACKET [" + subset + b"]>" + data[at:]
    if choice == 3:
        at = data.rfind(b"</DATAPACKET>")
        return data[:rng.randrange(max(1, at))]
    if choice == 4:
        return data.replace(b"<PARAMS", b'<PARAMS DATASET_DELTA="%s"' % rng.choice(
            (b"TRUE", b"1", b"true")), 1)
    if choice == 5:
        return data.replace(b'version="1.0"', b'version="1.0" encoding="%s"' % rng.choice(
            (b"UTF-16", b"utf8", b"latin-1", b"ISO-8859-15", b"ebcdic")), 1)
    if choice == 6:
        return b"\x96\x19\xe0\xbd\x01\x00\x00\x00\x18\x00\x00\x00" + data[:40]
    if choice == 7:
        return rng.choice((b"", b" \r\n\t", b"\xef\xbb\xbf", b"Name;Capital\n", b'{"a": 1}'))
    if choice == 8:
        return data.replace(b"<ROW", b'<ROW RowState="%s"' % rng.choice((b"x", b"-1", b"")), 1) \
            if b"<ROW" in data else data.replace(b"<FIELDS>", b"<FIELDS><X>", 1)
    if choice == 9:
        return data.replace(b"<METADATA>", b"<METADATA><PARAMS/>", 1).replace(
            b"<FIELDS>", b"<FIELDZ>", 1).replace(b"</FIELDS>", b"</FIELDZ>", 1)
    if choice == 10:
        return data.replace(b"DATAPACKET", b"TABLE")
    if choice == 11:
        return data.replace(b" attrname=", b" tagname=", 1)
    # A tag that is not well formed.
    at = data.find(b"<ROW")
    if at < 0:
        at = data.find(b"<FIELD ")
    return data[:at] + rng.choice((b"<ROW a=1/>", b"<ROW a=\"1\"", b"</ROW>", b"<ROW a=\"1\" b/>"
                                   )) + data[at:]


def real_packet(rng):
    """A real packet beside the project, with its own fields named after the twelve."""
    if not os.path.isdir(REAL_DIR):
        return None
    names = sorted(name for name in os.listdir(REAL_DIR) if name.endswith((".xml", ".xrp")))
    if not names:
        return None
    with open(os.path.join(REAL_DIR, rng.choice(names)), "rb") as source:
        data = source.read()
    return twelve_named(data, rng.randrange(1000))


def twelve_named(data, shift):
    """The packet with twelve FIELD declarations added before its own, one per column, each
    naming (fieldname) one of its own fields after the column: two FIELDs of one attrname share
    its value, so its rows, untouched, are converted. Column C takes field C + shift."""
    declarations = re.findall(rb"<FIELD\b[^>]*?attrname=\"([^\"]*)\"[^>]*?fieldtype=\"([^\"]*)\""
                              rb"(?:[^>]*?SUBTYPE=\"([^\"]*)\")?", data)
    declarations = [d for d in declarations if d[1] != b"nested"]
    at = data.find(b"<FIELDS>")
    if not declarations or at < 0:
        return data
    added = b""
    for column, (name, _) in enumerate(LAYOUT):
        attribute, kind, subtype = declarations[(column + shift) % len(declarations)]
        added += b'<FIELD fieldname="%s" attrname="%s" fieldtype="%s"%s/>' % (
            name.encode(), attribute, kind, b' SUBTYPE="%s"' % subtype if subtype else b"")
    at += len(b"<FIELDS>")
    return data[:at] + added + data[at:]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--seed", required=True)
    parser.add_argument("--count", type=int, default=10)
    parser.add_argument("--first", type=int, default=0)
    parser.add_argument("--size", type=int, default=0, help="packets past this many bytes")
    parser.add_argument("--output", required=True)
    args = parser.parse_args()
    os.makedirs(args.output, exist_ok=True)
    for index in range(args.first, args.first + args.count):
        name, data = packet(args.seed, index, args.size)
        with open(os.path.join(args.output, name + ".xml"), "wb") as target:
            target.write(data)


if __name__ == "__main__":
    main()
