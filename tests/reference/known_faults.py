"""Known faults of tradulo-cli that are not mended yet, each with the reference's model of it.

A packet on which tradulo-cli and the reference disagree counts as a known fault, not as a
failure, only when the reference run with that fault's model writes exactly what tradulo-cli
wrote. Take an entry out as soon as its fault is mended: the comparison then holds the
program to the reference on those packets again, and says when a listed fault is no longer
seen.
"""
from reference import Options

KNOWN_FAULTS = {
    # Raw UTF-8 characters U+0100 to U+07FF in a value come out as their code's low byte
    # ("Ł" as "A") instead of their Windows-1252 byte or "?".
    "utf8-two-byte-low-byte": Options(utf8_two_byte_low_byte=True),
    # A text that reads like a reference but is none (&nbsp;, &#xZZ;) fails only the record
    # whose converted value holds it, after the earlier lines, and is passed over elsewhere;
    # the packet is not well-formed XML and is to be refused at the load.
    "bad-reference-at-the-record": Options(bad_references="record"),
    # "inf", "infinity", "nan" and "nan(...)" (any case, signed) are taken as numbers by r8,
    # r4, Money, fixed and fixedFMT and written as INF, -INF or NAN; they are not numbers.
    "float-words-as-numbers": Options(float_words=True),
    # References in RowState, CHANGE_LOG, DATASET_DELTA, fieldtype and SUBTYPE are not read
    # ("&#50;" is no RowState, "1&#32;0&#32;4" no change log), as they are in every other value.
    "metadata-references-unread": Options(metadata_raw=True),
    # A declaration that names its encoding twice is read by the last; a repeated attribute
    # counts by its first everywhere else.
    "declaration-last-encoding": Options(declaration_last_encoding=True),
    # More than 64 KiB of blanks before the packet's "<" is refused.
    "blanks-limit-64-kib": Options(blank_limit=65536),
}
