#!/usr/bin/env bash
# The conversion benchmark: builds its tools, then times the floors (cat, cp, a pugixml
# parse), tradulo-cli on every core and on one, the run's load phase, the window's run and,
# if asked, an lxml peer on one generated packet per size and flavour, checks that every
# converter wrote the same bytes and prints Markdown tables with the targets' ratios.
#
#   bench/run.sh [--quick] [--records 1000000,4000000] [--flavour utf8|cp1252|both]
#                [--runs 3] [--pause 5] [--seed S] [--scratch DIR] [--keep] [--no-window]
#                [--peer] [--strict] [--baseline OTHER-CLI] [--instructions]
#
# --instructions counts instructions (valgrind's callgrind, every thread) instead of timing:
# tradulo-cli against the bare parse on the 100,000-record packet of each flavour (target: at
# most 0.85 of the parse's). --baseline times (or counts) another tradulo-cli in the same
# rounds, for a before-and-after comparison within one loop.
#
# The tools are built with the CMake preset bench (build/bench); BENCH_PRESET names another
# Release preset whose tree to use (CI takes the release tree it has tested). SKIP_BUILD=1
# uses what is built there. --quick (2,000 records, one round, no pause) finishes in seconds
# and exits non-zero when the outputs differ, for CI.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
preset="${BENCH_PRESET:-bench}"
build_dir="$root/build/$preset"

if [ "${SKIP_BUILD:-0}" != 1 ]; then
  # Presets are read from the current folder; the caller's stays for the paths given.
  build() { (cd "$root" && cmake "$@"); }
  build --preset "$preset" >/dev/null
  targets=(tradulo-genpacket tradulo-parsefloor tradulo-runphases tradulo-cli)
  # The window's program exists only where the window library is built (Qt 6).
  help="$(build --build --preset "$preset" --target help)"
  if grep -q '^tradulo-windowrun:' <<<"$help"; then
    targets+=(tradulo-windowrun)
  fi
  if ! log="$(build --build --preset "$preset" -j2 --target "${targets[@]}" 2>&1)"; then
    printf '%s\n' "$log" >&2
    exit 1
  fi
fi

exec /usr/bin/python3 "$here/bench.py" --build-dir "$build_dir" "$@"
