#!/usr/bin/python3
"""The reference converter: what tradulo-cli writes, worked out another way.

    python3 tests/reference/reference.py ENTRADA SAIDA

Written from the README, the data packet's fact sheet and the run's rules, with Python's own
XML parser (expat) and codecs (utf-8, cp1252); it shares nothing with the C++ reader. It exits
as tradulo-cli does: 0 when every record was written, 1 when the run failed ("Problemas na
Base " for a packet that cannot be loaded, with an empty output; "Só é possível converter XML
Gerado pelo QUILAR" for a record that cannot be converted, after the earlier lines and the
failing record's columns before the failing one), 2 for wrong usage.

Expat judges the packet's XML. What the program takes beyond XML (a bare "&" or a "<" in a
value, a repeated attribute, references to control characters, blanks before the declaration)
is read by a pre-pass of its own over the markup (lenient_markup); what it refuses beyond
XML (a DOCTYPE that declares anything, a delta packet, a bad RowState) is checked after the
parse.

`Options` holds the deliberate choices that are still open and models of known faults of the
program, so that a comparison can tell a known fault from a new one.
"""
import binascii
import codecs
import dataclasses
import re
import sys
import xml.parsers.expat
from datetime import date
from decimal import Decimal, ROUND_HALF_EVEN

LAYOUT = (("CO_UNIDADE", 31), ("NO_FANTASIA", 60), ("CO_MUNICIPIO_GESTOR", 6),
          ("CO_PALTIR", 7), ("CO_PALTIR1", 7), ("CO_PALTIR2", 7), ("CO_PALTIR3", 7),
          ("CO_PALTIR4", 7), ("CO_PALTIR5", 7), ("NU_CNPJ", 14), ("NU_CPF", 11),
          ("CO_DUMARE", 7))

LOAD_FAILURE = "Problemas na Base "
RECORD_FAILURE = "Só é possível converter XML Gerado pelo QUILAR"

BLANKS = " \t\r\n"
TRIMMED = bytes(range(33))  # codes 0 to 32 go at both ends of a value

# Windows-1252 leaves five bytes undefined; Windows maps them to and from U+0081, U+008D,
# U+008F, U+0090 and U+009D, where Python's cp1252 codec refuses them.
UNDEFINED_1252 = {0x81, 0x8D, 0x8F, 0x90, 0x9D}
# The model of a fault writes a character as one byte of its own choosing: it marks it as a
# code in a block of 256 that the packet does not hold (at the end of plane 14, unassigned).
_marks = [0xEFF00]


@dataclasses.dataclass(frozen=True)
class Options:
    # A text that reads like a reference but is none (&nbsp;, &#xZZ;, &#0;): "load" refuses the
    # packet, as any XML reader does; "record" fails the record whose converted value holds it
    # and passes over it in any other value.
    bad_references: str = "load"
    # Refuse a packet whose first "<" is not within this many bytes (0: no limit).
    blank_limit: int = 0
    # Models of faults: raw UTF-8 characters U+0100 to U+07FF written as their code's low byte;
    # "inf", "infinity" and "nan" taken as numbers (INF, -INF, NAN); RowState, CHANGE_LOG,
    # DATASET_DELTA, fieldtype and SUBTYPE taken as written, references unread; the last of
    # two encodings in the declaration counting.
    utf8_two_byte_low_byte: bool = False
    float_words: bool = False
    metadata_raw: bool = False
    declaration_last_encoding: bool = False


RAW_METADATA = ("RowState", "CHANGE_LOG", "DATASET_DELTA", "fieldtype", "SUBTYPE")


class LoadFailure(Exception):
    pass


@dataclasses.dataclass
class Result:
    status: int          # 0 converted, 1 failed
    output: bytes
    failure: str = ""    # LOAD_FAILURE or RECORD_FAILURE when status is 1
    cause: str = ""


# ---------------------------------------------------------------------------------------------
# Characters to Windows-1252


def _to_1252_or_question(error, marks=False):
    """Encoding error handler: U+0081 and its four kin to their bytes, anything else to '?'."""
    text = error.object[error.start:error.end]
    out = bytearray()
    for char in text:
        code = ord(char)
        if code in UNDEFINED_1252:
            out.append(code)
        elif marks and _marks[0] <= code <= _marks[0] + 0xFF:
            out.append(code - _marks[0])
        else:
            try:
                out += char.encode("cp1252")
            except UnicodeEncodeError:
                out += b"?"
    return bytes(out), error.end


def _stray_bytes_as_1252(error):
    """Decoding error handler: each byte that is not UTF-8 is read as a Windows-1252 byte."""
    return "".join(_byte_as_1252(byte) for byte in error.object[error.start:error.end]), error.end


def _byte_as_1252(byte):
    return chr(byte) if byte in UNDEFINED_1252 else bytes([byte]).decode("cp1252")


codecs.register_error("tradulo-1252", _to_1252_or_question)
codecs.register_error("tradulo-1252-marks", lambda error: _to_1252_or_question(error, True))
codecs.register_error("tradulo-stray", _stray_bytes_as_1252)


def text_bytes(text, utf8, marks=False):
    """A value's characters as the 8-bit text the dataset gives: in a UTF-8 packet every
    character goes through Windows-1252; in an 8-bit packet a code up to 255 is that byte."""
    if utf8:
        return text.encode("cp1252", "tradulo-1252-marks" if marks else "tradulo-1252")
    return text.encode("latin-1", "tradulo-1252")


# ---------------------------------------------------------------------------------------------
# The prologue: BOM, blanks, declaration, encoding

_DECLARATION = re.compile(r"<\?xml[ \t\r\n]")
_PSEUDO_ATTRIBUTE = re.compile(r"[ \t\r\n]*([A-Za-z]+)[ \t\r\n]*=[ \t\r\n]*(\"[^\"]*\"|'[^']*')")
# Encoding names compared in lower case without blanks, "-" and "_": "ISO-8859-1", "latin-1",
# "Windows-1252" and "US-ASCII" are all taken as bytes.
_BYTE_ENCODINGS = {"iso88591", "latin1", "l1", "windows1252", "cp1252", "xcp1252", "usascii",
                   "ascii"}
_MULTIBYTE = re.compile(rb"[\x80-\xff]")


@dataclasses.dataclass
class Prologue:
    utf8: bool   # the values' characters are Unicode (else 8-bit bytes)
    start: int   # where the packet's markup starts, past the BOM, blanks and declaration


_LEADING_BLANKS = re.compile(rb"[ \t\r\n]*")


def read_prologue(data, options):
    if not data:
        raise LoadFailure("o arquivo está vazio")
    bom = data.startswith(b"\xef\xbb\xbf")
    first = _LEADING_BLANKS.match(data, 3 if bom else 0).end()
    if first == len(data):
        raise LoadFailure("o arquivo só tem espaços")
    # The model of a limit: the packet's "<" and its declaration are looked for only within
    # the first blank_limit bytes.
    window = len(data)
    if options.blank_limit:
        window = options.blank_limit
        if first >= window:
            raise LoadFailure("não começa com '<' nos primeiros %d bytes" % window)
    if data[first:first + 1] != b"<":
        raise LoadFailure("não começa com '<'")
    declared = None
    start = first
    if first + 6 <= window and _DECLARATION.match(data[first:first + 6].decode("latin-1")):
        end = data.find(b"?>", first, window)
        if end < 0:
            raise LoadFailure("declaração XML sem fim")
        body = data[first + 5:end].decode("latin-1")
        at = 0
        while at < len(body):
            match = _PSEUDO_ATTRIBUTE.match(body, at)
            if not match:
                if body[at:].strip(BLANKS):
                    raise LoadFailure("declaração XML malformada")
                break
            if match.group(1).lower() == "encoding" and (declared is None or
                                                         options.declaration_last_encoding):
                declared = match.group(2)[1:-1]  # the first counts
            at = match.end()
        start = end + 2
    if declared is not None:
        name = re.sub("[ _-]", "", declared.lower())
        if name == "utf8":
            utf8 = True
        elif name in _BYTE_ENCODINGS:
            utf8 = False
        else:
            raise LoadFailure("codificação \"%s\" não suportada" % declared)
    elif bom:
        utf8 = True  # a BOM says UTF-8 (a stray byte still reads as Windows-1252)
    else:
        # Undeclared: UTF-8 when the whole file is, with at least one multi-byte character.
        utf8 = False
        if _MULTIBYTE.search(data):
            try:
                data.decode("utf-8")
                utf8 = True
            except UnicodeDecodeError:
                pass
    return Prologue(utf8, start)


# ---------------------------------------------------------------------------------------------
# Leniency: the start tags read ahead of expat, for what the program takes and XML does not

# Names as the program takes them: XML's ASCII name characters and every character beyond
# ASCII (XML's own classes of the latter were never the same in two editions).
_NAME_START = r":A-Z_a-z\u0080-\U0010FFFF"
_NAME_CHAR = _NAME_START + r"\-.0-9"
# XML's own (fifth edition), for writing names every reader takes.
XML_NAME_START = (r":A-Z_a-z\u00C0-\u00D6\u00D8-\u00F6\u00F8-\u02FF\u0370-\u037D\u037F-\u1FFF"
                  r"\u200C-\u200D\u2070-\u218F\u2C00-\u2FEF\u3001-\uD7FF\uF900-\uFDCF"
                  r"\uFDF0-\uFFFD\U00010000-\U000EFFFF")
XML_NAME_CHAR = XML_NAME_START + r"\-.0-9\u00B7\u0300-\u036F\u203F-\u2040"
_NAME = "[%s][%s]*" % (_NAME_START, _NAME_CHAR)
_REFERENCE = re.compile(r"&(?:#([0-9A-Za-z]*)|(%s));" % _NAME)
_PREDEFINED = {"amp": "&", "lt": "<", "gt": ">", "quot": '"', "apos": "'"}
_ATTRIBUTE = re.compile(r"([ \t\r\n]+)(%s)([ \t\r\n]*=[ \t\r\n]*)(?:\"([^\"]*)\"|'([^']*)')"
                        % _NAME)
_TAG_NAME = re.compile(_NAME)
_START_TAG = re.compile(r"<(%s)((?:[ \t\r\n]+%s[ \t\r\n]*=[ \t\r\n]*(?:\"[^\"]*\"|'[^']*'))*)"
                        r"[ \t\r\n]*/?>" % (_NAME, _NAME))
_ATTRIBUTE_NAME = re.compile(r"[ \t\r\n]+(%s)[ \t\r\n]*=" % _NAME)
_TAG_END = re.compile(r"[ \t\r\n]*/?>")


class BadReference:
    """A value holding a text that reads like a reference but is none."""

    def __init__(self, text):
        self.text = text

    def __repr__(self):
        return "BadReference(%r)" % self.text


_DECIMAL_DIGITS = re.compile(r"[0-9]+")
_HEX_DIGITS = re.compile(r"x[0-9A-Fa-f]+")


def reference_code(digits):
    """The character a "&#...;" names, or None when it names none the program reads."""
    if _DECIMAL_DIGITS.fullmatch(digits):
        code = int(digits)
    elif _HEX_DIGITS.fullmatch(digits):
        code = int(digits[1:], 16)
    else:
        return None
    return code if 1 <= code <= 0x10FFFF else None


_VALUE_SPECIAL = re.compile(r"&(?:#([0-9A-Za-z]*)|(%s));|\r\n?|[\t\n]" % _NAME)
_SURROGATE_PAIR = re.compile("[\ud800-\udbff][\udc00-\udfff]")


class _NotAReference(Exception):
    pass


def _value_piece(match):
    text = match.group(0)
    if text[0] != "&":
        return " "
    if match.group(2) is not None:
        replacement = _PREDEFINED.get(match.group(2))
        if replacement is None:
            raise _NotAReference(text)
        return replacement
    code = reference_code(match.group(1))
    if code is None:
        raise _NotAReference(text)
    return chr(code)


def _pair(match):
    high, low = match.group(0)
    return chr(0x10000 + ((ord(high) - 0xD800) << 10) + (ord(low) - 0xDC00))


def read_value(raw):
    """An attribute value as the program reads it: references (any number of digits, control
    characters too; two surrogates in a row one character, a lone one as it is), a bare "&"
    kept, literal TAB, LF, CR and CR LF one blank each. Returns the text or a BadReference."""
    try:
        text = _VALUE_SPECIAL.sub(_value_piece, raw)
    except _NotAReference as bad:
        return BadReference(bad.args[0])
    # Only references make surrogates: two in a row were two references in a row.
    return _SURROGATE_PAIR.sub(_pair, text)


_LENIENCY = re.compile("<|[\x00-\x08\x0b\x0c\x0e-\x1f\ufffe\uffff\ud800-\udfff]|"
                       "&(?!(?:amp|lt|gt|quot|apos|#[0-9]+|#x[0-9A-Fa-f]+);)")
_NUMERIC_REFERENCE = re.compile(r"&#(?:([0-9]+)|x([0-9A-Fa-f]+));")


def _xml_character(code):
    return (code in (9, 10, 13) or 0x20 <= code <= 0xD7FF or 0xE000 <= code <= 0xFFFD
            or 0x10000 <= code <= 0x10FFFF)


def _needs_leniency(raw):
    """Whether expat would refuse the value where the program reads it."""
    if _LENIENCY.search(raw):
        return True
    if "&#" in raw:
        for match in _NUMERIC_REFERENCE.finditer(raw):
            digits = match.group(1)
            if not _xml_character(int(digits) if digits is not None
                                  else int(match.group(2), 16)):
                return True
    return False


class _Names:
    """Names beyond ASCII as ASCII stand-ins: expat knows the name characters of XML's first
    editions only, and the program takes every character beyond ASCII."""

    def __init__(self, text):
        self.prefix = "_."
        while self.prefix in text:
            self.prefix += "q"
        self.stand_ins = {}
        self.names = {}

    def __call__(self, name):
        if name.isascii():
            return name
        stand_in = self.stand_ins.get(name)
        if stand_in is None:
            stand_in = "%s%d" % (self.prefix, len(self.stand_ins))
            self.stand_ins[name] = stand_in
            self.names[stand_in] = name
        return stand_in


_XML_PI = re.compile(r"<\?[Xx][Mm][Ll](?=[ \t\r\n?])")


@dataclasses.dataclass
class Lenient:
    markup: str
    overrides: dict         # start tag number -> {attribute name: value}
    names: dict             # stand-in -> the name the packet gives
    text_reference: object  # the first BadReference in text between tags, or None


def lenient_markup(text, raw_names=()):
    """The markup with what XML refuses and the program takes made into XML, and what the
    program makes of the values that needed it. A repeated attribute loses its later copies,
    a bare "&" in text between tags is text, a processing instruction named "xml" outside the
    packet's element is passed over. Attributes named in `raw_names` keep their text as written (a model
    of a fault). Anything the pre-pass cannot follow is left as it is for expat to judge."""
    out = []
    overrides = {}
    names = _Names(text)
    text_reference = None
    tag = -1
    depth = 0               # elements open
    at = 0
    length = len(text)
    while True:
        lt = text.find("<", at)
        between = text[at:] if lt < 0 else text[at:lt]
        if "&" in between:
            read = read_value(between)
            if isinstance(read, BadReference):
                text_reference = text_reference or read
                between = _REFERENCE.sub("", between)
            between = re.sub(r"&(?!(?:amp|lt|gt|quot|apos|#[0-9]+|#x[0-9A-Fa-f]+);)", "&amp;",
                             between)
        out.append(between)
        if lt < 0:
            break
        if _XML_PI.match(text, lt) and depth == 0:
            end = text.find("?>", lt + 2)
            at = length if end < 0 else end + 2
            continue
        for opener, closer in (("<!--", "-->"), ("<![CDATA[", "]]>"), ("<?", "?>")):
            if text.startswith(opener, lt):
                end = text.find(closer, lt + len(opener))
                end = length if end < 0 else end + len(closer)
                out.append(text[lt:end])
                at = end
                break
        else:
            if text.startswith("<!DOCTYPE", lt):
                end = _doctype_end(text, lt)
                out.append(text[lt:end])
                at = end
                continue
            closing = text.startswith("</", lt)
            name = _TAG_NAME.match(text, lt + 1 + closing)
            if name is None:
                out.append(text[lt:lt + 1 + closing])
                at = lt + 1 + closing
                continue
            if not closing:
                whole = _START_TAG.match(text, lt)
                if whole is not None and whole.group(1).isascii():
                    attributes = whole.group(2)
                    found = _ATTRIBUTE_NAME.findall(attributes)
                    if (len(set(found)) == len(found) and all(n.isascii() for n in found)
                            and not (raw_names and set(found) & set(raw_names))
                            and not _needs_leniency(attributes)):
                        # Nothing in it that XML refuses: as it stands.
                        tag += 1
                        out.append(whole.group(0))
                        at = whole.end()
                        if not whole.group(0).endswith("/>"):
                            depth += 1
                        continue
            out.append(text[lt:lt + 1 + closing] + names(name.group(0)))
            at = name.end()
            if closing:
                depth -= 1
                continue
            tag += 1
            seen = set()
            while True:
                attribute = _ATTRIBUTE.match(text, at)
                if attribute is None:
                    break
                at = attribute.end()
                attribute_name = names(attribute.group(2))
                if attribute_name in seen:
                    continue
                seen.add(attribute_name)
                raw = attribute.group(4) if attribute.group(4) is not None else attribute.group(5)
                if attribute_name in raw_names:
                    overrides.setdefault(tag, {})[attribute_name] = raw
                    raw = ""
                elif _needs_leniency(raw):
                    overrides.setdefault(tag, {})[attribute_name] = read_value(raw)
                    raw = ""
                quote = "'" if attribute.group(5) is not None else '"'
                out.append(attribute.group(1) + attribute_name + attribute.group(3) + quote + raw
                           + quote)
            end = _TAG_END.match(text, at)
            if end is not None:
                out.append(end.group(0))
                at = end.end()
                if not end.group(0).endswith("/>"):
                    depth += 1
    return Lenient("".join(out), overrides, names.names, text_reference)


def _doctype_end(text, at):
    """Where a DOCTYPE ends: after its ">", past quoted literals and an internal subset."""
    depth = 0
    quote = None
    for index in range(at + 2, len(text)):
        char = text[index]
        if quote:
            if char == quote:
                quote = None
        elif char in "\"'":
            quote = char
        elif char == "[":
            depth += 1
        elif char == "]":
            depth -= 1
        elif char == ">" and depth <= 0:
            return index + 1
    return len(text)


# ---------------------------------------------------------------------------------------------
# The packet's structure


@dataclasses.dataclass
class Field:
    name: str        # fieldname, else attrname
    attribute: str   # the ROW attribute that holds its value
    fieldtype: str
    subtype: str


@dataclasses.dataclass
class Packet:
    utf8: bool
    fields: list
    rows: list           # per ROW of ROWDATA: {attribute name: value text or BadReference}
    change_log: str


def _same_name(name, wanted):
    """Field names match ignoring the case of ASCII letters."""
    return len(name) == len(wanted) and all(
        a == b or (a.isascii() and b.isascii() and a.lower() == b.lower())
        for a, b in zip(name, wanted))


def _fields_of(declarations, utf8):
    fields = []
    for attributes in declarations:
        if not attributes.get("attrname"):
            raise LoadFailure("FIELD sem attrname")
        attribute = attributes["attrname"]
        if not utf8:
            # The name as the file's bytes: a reference above 255 through Windows-1252.
            attribute = text_bytes(attribute, False).decode("latin-1")
        name = attributes.get("fieldname", attributes["attrname"])
        fields.append(Field(name, attribute, attributes.get("fieldtype", "string"),
                            attributes.get("SUBTYPE", "")))
    return fields


def layout_fields(fields):
    """The field of each column: the first whose name matches, or None."""
    return [next((f for f in fields if _same_name(f.name, name)), None) for name, _ in LAYOUT]


# What an element is to the packet, by its parent's role and its name.
_ROLES = {("document", "DATAPACKET"): "root", ("root", "METADATA"): "metadata",
          ("root", "ROWDATA"): "rowdata", ("metadata", "FIELDS"): "fields",
          ("metadata", "PARAMS"): "params"}


class _Collector:
    """Takes expat's start tags: the root, the first METADATA with its first FIELDS and
    PARAMS, the first ROWDATA with its ROW children. Everything else is passed over. Once the
    fields are known, a row keeps only the attributes the conversion reads."""

    def __init__(self, overrides, names, utf8, options):
        self.overrides = overrides
        self.names = names      # stand-in -> the name the packet gives
        self.utf8 = utf8
        self.bad_anywhere = options.bad_references == "load"
        self.tag = -1
        self.roles = []         # what each open element is to the packet
        self.seen = set()       # the roles taken
        self.field_attributes = []
        self.kept = None        # the ROW attributes worth keeping, once the fields are known
        self.params = {}
        self.rows = []
        self.doctype_subset = False
        self.skipped_entity = None

    def attributes(self, flat, what):
        pairs = {}
        for index in range(0, len(flat), 2):
            pairs.setdefault(flat[index], flat[index + 1])
        changed = self.overrides.get(self.tag)
        if changed:
            pairs.update(changed)
            if self.bad_anywhere or what != "ROW":
                for name, value in changed.items():
                    if isinstance(value, BadReference):
                        raise LoadFailure("referência %s em %s %s" % (value.text, what, name))
        if self.names:
            pairs = {self.names.get(name, name): value for name, value in pairs.items()}
        return pairs

    def start(self, name, flat):
        self.tag += 1
        parent = self.roles[-1] if self.roles else "document"
        role = _ROLES.get((parent, name))
        if parent == "document":
            if name != "DATAPACKET":
                raise LoadFailure("a raiz é \"%s\", não DATAPACKET" % name)
        elif role is not None:
            if role in self.seen:
                role = None  # only the first of its name counts
            else:
                self.seen.add(role)
                if role == "params":
                    self.params = self.attributes(flat, "PARAMS")
        elif parent == "fields":
            if name == "FIELD":
                self.field_attributes.append(self.attributes(flat, "FIELD"))
        elif parent == "rowdata":
            if name == "ROW":
                row = self.attributes(flat, "ROW")
                state = row.get("RowState")
                if state is not None and (isinstance(state, BadReference) or not re.fullmatch(
                        r"[0-9]*", state) or int(state or 0) > 0xFFFFFFFF):
                    # A bit set of 32 bits; empty is none.
                    raise LoadFailure("RowState \"%s\" não é um número" % state)
                if self.kept is not None:
                    row = {key: row[key] for key in self.kept if key in row}
                self.rows.append(row)
        self.roles.append(role)

    def end(self, name):
        if self.roles.pop() == "fields":
            fields = layout_fields(_fields_of(self.field_attributes, self.utf8))
            self.kept = {"RowState"} | {field.attribute for field in fields if field}

    def doctype(self, name, system_id, public_id, has_internal_subset):
        if has_internal_subset:
            self.doctype_subset = True

    def skipped(self, name, is_parameter):
        self.skipped_entity = name


def parse_packet(data, options=Options()):
    prologue = read_prologue(data, options)
    body = data[prologue.start:]
    nul = body.find(b"\x00")
    if nul >= 0:
        raise LoadFailure("byte nulo no byte %d" % (prologue.start + nul))
    # As XML first; what expat refuses is read again through the pre-pass.
    low_byte = options.utf8_two_byte_low_byte and prologue.utf8
    raw_names = RAW_METADATA if options.metadata_raw else ()
    collector = None
    if not low_byte and not raw_names:
        collector, error = _try_parse(body, "UTF-8" if prologue.utf8 else "ISO-8859-1", {}, {},
                                      prologue.utf8, options)
    if collector is None:
        if low_byte:
            # Only UTF-8's own two-byte sequences, not stray bytes read as Windows-1252.
            _marks[0] = _free_marks(body)
            body = re.sub(rb"[\xc4-\xdf][\x80-\xbf]", lambda m: chr(
                _marks[0] + (m.group(0)[1] & 0x3F | (m.group(0)[0] & 3) << 6)).encode(), body)
        text = body.decode("utf-8", "tradulo-stray") if prologue.utf8 else body.decode("latin-1")
        lenient = lenient_markup(text, raw_names)
        if lenient.text_reference is not None and options.bad_references == "load":
            raise LoadFailure("referência %s entre as tags" % lenient.text_reference.text)
        collector, error = _try_parse(lenient.markup.encode("utf-8", "surrogatepass"), "UTF-8",
                                      lenient.overrides, lenient.names, prologue.utf8, options)
        if collector is None:
            raise LoadFailure("XML malformado: %s" % error)
    return _packet_of(collector, prologue.utf8)


def _free_marks(body):
    """A block of 256 codes that no character and no reference of the packet falls in."""
    codes = {ord(c) >> 8 for c in body.decode("utf-8", "replace") if ord(c) >= 0xE0000}
    for match in re.finditer(rb"&#(x[0-9A-Fa-f]+|[0-9]+);", body):
        digits = match.group(1).decode()
        codes.add((int(digits[1:], 16) if digits[0] == "x" else int(digits)) >> 8)
    base = 0xEFF00
    while base >> 8 in codes:
        base -= 0x100
    return base


def _try_parse(markup, encoding, overrides, names, utf8, options):
    collector = _Collector(overrides, names, utf8, options)
    parser = xml.parsers.expat.ParserCreate(encoding=encoding)
    parser.SetParamEntityParsing(xml.parsers.expat.XML_PARAM_ENTITY_PARSING_NEVER)
    parser.ordered_attributes = True
    parser.StartElementHandler = collector.start
    parser.EndElementHandler = collector.end
    parser.StartDoctypeDeclHandler = collector.doctype
    parser.SkippedEntityHandler = collector.skipped
    try:
        parser.Parse(markup, True)
    except xml.parsers.expat.ExpatError as error:
        return None, str(error)
    return collector, ""


def _packet_of(collector, utf8):
    if collector.doctype_subset:
        raise LoadFailure("DOCTYPE com subconjunto interno")
    if collector.skipped_entity is not None:
        raise LoadFailure("entidade não declarada &%s;" % collector.skipped_entity)
    if "metadata" not in collector.seen:
        raise LoadFailure("falta METADATA")
    if "fields" not in collector.seen:
        raise LoadFailure("falta METADATA/FIELDS")
    fields = _fields_of(collector.field_attributes, utf8)
    delta = collector.params.get("DATASET_DELTA")
    if delta is not None and delta.lower() in ("true", "1"):
        raise LoadFailure("pacote delta")
    return Packet(utf8, fields, collector.rows, collector.params.get("CHANGE_LOG", ""))


# ---------------------------------------------------------------------------------------------
# Records and their order


def record_order(rows, change_log):
    """Positions (1-based) of the records: rows whose RowState has neither bit 1 nor bit 2,
    each where the first version of its chain stood (CHANGE_LOG), else in file order."""
    count = len(rows)
    replaces = {}
    tokens = change_log.split()
    if all(re.fullmatch(r"[0-9]+", token) for token in tokens):
        for index in range(0, len(tokens) - 2, 3):
            row, older = int(tokens[index]), int(tokens[index + 1])
            if 1 <= row <= count and 1 <= older <= count and row != older:
                replaces.setdefault(row, older)

    roots = {}  # row -> the first version of its chain, or None when the chain loops

    def root(row):
        path = []
        on_path = set()
        current = row
        while current in replaces and current not in roots:
            if current in on_path:
                found = None  # a loop: each row of it stands where it is
                break
            path.append(current)
            on_path.add(current)
            current = replaces[current]
        else:
            found = roots.get(current, current)
        for visited in path:
            roots[visited] = found
        return row if roots.get(row, row) is None else roots.get(row, row)

    visible = [position for position, attributes in enumerate(rows, 1)
               if not int(attributes.get("RowState") or 0) & 3]
    return sorted(visible, key=lambda position: (root(position), position))


# ---------------------------------------------------------------------------------------------
# Typed values as a Brazilian Portuguese system shows them

_INTEGER_RANGES = {
    "i1": (-2**7, 2**7 - 1), "i2": (-2**15, 2**15 - 1), "i4": (-2**31, 2**31 - 1),
    "i8": (-2**63, 2**63 - 1), "ui1": (0, 2**8 - 1), "ui2": (0, 2**16 - 1),
    "ui4": (0, 2**32 - 1), "ui8": (0, 2**64 - 1),
}
_DECIMAL_TEXT = re.compile(r"[+-]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)(?:[eE][+-]?[0-9]+)?")
_FIXED_TEXT = re.compile(r"[+-]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)")


class TypedValueError(Exception):
    pass


def general_text(value, precision):
    """A number as the general format shows it, rounded to `precision` significant digits (a
    value exactly halfway to even), with "," for the decimal point: fixed notation from
    0,0001 up to `precision` digits before the point, else d,dddE±x with no zero padding."""
    if value == 0:
        return "0"
    sign = "-" if value < 0 else ""
    value = abs(value)
    exponent = value.adjusted()
    rounded = value.quantize(Decimal(1).scaleb(exponent - precision + 1),
                             rounding=ROUND_HALF_EVEN)
    if rounded.adjusted() > exponent:
        exponent += 1
    digits = ("".join(str(d) for d in rounded.as_tuple().digits)).rstrip("0")
    point = exponent + 1  # digits before the decimal point
    if -3 <= point <= precision:
        if point <= 0:
            text = "0," + "0" * -point + digits
        elif len(digits) <= point:
            text = digits + "0" * (point - len(digits))
        else:
            text = digits[:point] + "," + digits[point:]
    else:
        text = digits[0] + ("," + digits[1:] if len(digits) > 1 else "") + "E" + str(point - 1)
    return sign + text


_FLOAT_WORD = re.compile(r"([+-]?)(inf|infinity|nan(\([0-9A-Za-z_]*\))?)", re.IGNORECASE)


def _real_text(text, kind, options):
    """r8, Money and r10 with 15 significant digits, r4 with 7, read as a double: a number
    beyond its range, or so small that it would be read as 0, is refused."""
    if options.float_words:
        word = _FLOAT_WORD.fullmatch(text)
        if word:
            if word.group(2).lower().startswith("nan"):
                return "NAN"
            return "-INF" if word.group(1) == "-" else "INF"
    if not _DECIMAL_TEXT.fullmatch(text):
        raise TypedValueError("não é um número")
    number = float(text)
    if number in (float("inf"), float("-inf")):
        raise TypedValueError("não é um número")
    if number == 0 and re.search("[1-9]", text.lower().partition("e")[0]):
        raise TypedValueError("não é um número")
    return general_text(Decimal(number), 7 if kind == "r4" else 15)


def _fixed_text(text, options):
    """fixed and fixedFMT: the decimal as written, every digit kept; one written with an
    exponent is read as an r8."""
    if "e" in text.lower() or (options.float_words and _FLOAT_WORD.fullmatch(text)):
        return _real_text(text, "r8", options)
    if not _FIXED_TEXT.fullmatch(text):
        raise TypedValueError("não é um número decimal")
    value = Decimal(text)
    if value == 0:
        return "0"
    shown = format(value, "f")
    if "." in shown:
        shown = shown.rstrip("0").rstrip(".")
    return shown.lstrip("+").replace(".", ",")


def _date_part(text):
    if not re.fullmatch(r"[0-9]{8}", text):
        raise TypedValueError("não é uma data AAAAMMDD")
    try:
        day = date(int(text[:4]), int(text[4:6]), int(text[6:]))
    except ValueError:
        raise TypedValueError("não é uma data AAAAMMDD")
    return "%02d/%02d/%04d" % (day.day, day.month, day.year)


def _time_part(text):
    match = re.fullmatch(r"([0-9]{2}):([0-9]{2}):([0-9]{2})([0-9]{3})", text)
    if not match:
        raise TypedValueError("não é uma hora HH:MM:SSmmm")
    hours, minutes, seconds, milliseconds = (int(group) for group in match.groups())
    if hours > 23 or minutes > 59 or seconds > 59:
        raise TypedValueError("não é uma hora HH:MM:SSmmm")
    return "%02d:%02d:%02d" % (hours, minutes, seconds), milliseconds


def typed_text(text, fieldtype, subtype, options=Options()):
    """The 8-bit text a value of this type is shown as. Raises TypedValueError."""
    kind = fieldtype.lower()
    subtype = subtype.lower()
    if text == "":
        return b""
    if kind in _INTEGER_RANGES:
        if not re.fullmatch(r"[+-]?[0-9]+", text):
            raise TypedValueError("não é um inteiro")
        low, high = _INTEGER_RANGES[kind]
        number = int(text)
        if not low <= number <= high:
            raise TypedValueError("não está entre %d e %d" % (low, high))
        return str(number).encode()
    if kind in ("r8", "r4", "r10"):
        return _real_text(text, kind, options).encode()
    if kind in ("fixed", "fixedfmt"):
        return _fixed_text(text, options).encode()
    if kind == "date":
        return _date_part(text).encode()
    if kind == "time":
        return _time_part(text)[0].encode()
    if kind in ("datetime", "sqldatetime"):
        day = _date_part(text[:8])
        if len(text) == 8:
            return day.encode()
        if text[8:9] != "T":
            raise TypedValueError("não é uma data AAAAMMDD")
        clock, milliseconds = _time_part(text[9:])
        if clock == "00:00:00" and milliseconds == 0:
            return day.encode()
        return (day + " " + clock).encode()
    if kind == "boolean":
        if text.upper() == "TRUE":
            return b"True"
        if text.upper() == "FALSE":
            return b"False"
        raise TypedValueError("não é TRUE ou FALSE")
    if kind == "bin.hex" and subtype not in ("text", "widetext"):
        squeezed = re.sub(r"[ \t\r\n]", "", text)
        if not re.fullmatch(r"[A-Za-z0-9+/=]*", squeezed):
            raise TypedValueError("não é Base64")
        try:
            return binascii.a2b_base64(squeezed.encode("ascii"), strict_mode=True)
        except binascii.Error:
            raise TypedValueError("não é Base64")
    if kind == "nested":
        return b""
    return None  # text


# ---------------------------------------------------------------------------------------------
# The run


def pad_field(value, width):
    value = value.strip(TRIMMED)
    return value + b" " * (width - len(value)) if len(value) < width else value


def convert(data, options=Options()):
    try:
        packet = parse_packet(data, options)
    except LoadFailure as failure:
        return Result(1, b"", LOAD_FAILURE, str(failure))
    except RecursionError:
        return Result(1, b"", LOAD_FAILURE, "aninhamento")
    columns = [(name, width, field)
               for (name, width), field in zip(LAYOUT, layout_fields(packet.fields))]
    out = bytearray()
    for position in record_order(packet.rows, packet.change_log):
        row = packet.rows[position - 1]
        for name, width, field in columns:
            if field is None:
                return Result(1, bytes(out), RECORD_FAILURE, "campo \"%s\" não encontrado" % name)
            value = row.get(field.attribute)
            if value is None:
                value = ""
            if isinstance(value, BadReference):
                return Result(1, bytes(out), RECORD_FAILURE,
                              "referência %s no campo \"%s\"" % (value.text, field.name))
            try:
                shown = typed_text(value, field.fieldtype, field.subtype, options)
            except TypedValueError as error:
                return Result(1, bytes(out), RECORD_FAILURE, "o valor \"%s\" do campo \"%s\" (%s) %s"
                              % (value, field.name, field.fieldtype, error))
            if shown is None:
                shown = text_bytes(value, packet.utf8, options.utf8_two_byte_low_byte)
            out += pad_field(shown, width)
        out += b"\r\n"
    return Result(0, bytes(out))


def main(args):
    if len(args) != 2:
        sys.stderr.write("Uso: reference.py ENTRADA SAIDA\n")
        return 2
    with open(args[0], "rb") as source:
        data = source.read()
    result = convert(data)
    with open(args[1], "wb") as target:
        target.write(result.output)
    if result.status:
        sys.stderr.write("%s\nCausa: %s\n" % (result.failure, result.cause))
    return result.status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
