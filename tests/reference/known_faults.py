"""Known faults of tradulo-cli that are not mended yet, each with the reference's model of it.

A packet on which tradulo-cli and the reference disagree counts as a known fault, not as a
failure, only when the reference run with that fault's model writes exactly what tradulo-cli
wrote. Take an entry out as soon as its fault is mended: the comparison then holds the
program to the reference on those packets again, and says when a listed fault is no longer
seen.
"""
from reference import Options

KNOWN_FAULTS = {}
