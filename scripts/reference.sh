#!/usr/bin/env bash
# tradulo-cli held to the independent reference converter (tests/reference) on generated
# packets: the same output bytes, exit status and failure on every one.
#
#   bash scripts/reference.sh [linux|wine] [more options of tests/reference/compare.py]
#
# linux (the default, needs build/release): the reference's own checks, then 2,400 packets of
# three seeds (two fixed, one from the clock, printed), with packets past 256 KiB and past
# 16 MiB for each and one packet of 200,000 records. wine (needs build/windows-mingw):
# tradulo-cli.exe under Wine on 400 packets of one fixed seed and one from the clock, many to
# a Wine process. A disagreement leaves the packet, both outputs and a command that repeats it
# in build/reference-failures/ (build/reference-failures-wine/) and fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh >/dev/null
python=/usr/bin/python3
mode="${1:-linux}"
[ $# -gt 0 ] && shift
started=$SECONDS
case "$mode" in
  linux)
    cli=build/release/cli/tradulo-cli
    [ -x "$cli" ] || { echo "reference: $cli is missing: run scripts/test.sh first" >&2; exit 1; }
    rm -rf build/reference-failures
    "$python" tests/reference/selftest.py --cli "$cli"
    "$python" tests/reference/compare.py --cli "$cli" --seeds 1,2 --count 800 --clock-seed \
      --large --huge 200000 --failures build/reference-failures "$@"
    ;;
  wine)
    cli=build/windows-mingw/cli/tradulo-cli.exe
    [ -x "$cli" ] || { echo "reference: $cli is missing: run scripts/windows.sh first" >&2; exit 1; }
    export TRADULO_WINEPREFIX="${TRADULO_WINEPREFIX:-$PWD/build/wine}"
    rm -rf build/reference-failures-wine
    "$python" tests/reference/compare.py --cli "$cli" --wine --seeds 1 --count 200 --clock-seed \
      --failures build/reference-failures-wine "$@"
    WINEPREFIX="$TRADULO_WINEPREFIX" wineserver -w || true
    ;;
  *)
    echo "usage: bash scripts/reference.sh [linux|wine] [compare.py options]" >&2
    exit 2
    ;;
esac
echo "reference: $mode done in $((SECONDS - started)) s"
