#!/usr/bin/env bash
# The Windows build's tests under Wine (scripts/windows.sh runs it, under Xvfb when there is no
# display): one Wine server and its background services for the whole run, then ctest.
#   bash scripts/windows-test.sh [JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."
export WINEPREFIX="${TRADULO_WINEPREFIX:-$PWD/build/wine}"
# Started here with their output on /dev/null: otherwise each test may start (or meet the end
# of) a server of its own, and a service started by a test keeps that test's output open.
wineserver -p </dev/null >/dev/null 2>&1
trap 'wineserver -k 2>/dev/null || true' EXIT
bash scripts/wine-run.sh wineboot </dev/null >/dev/null 2>&1 || true
status=0
# A test is run a second time when it fails: now and then, on a busy machine, Wine fails to
# start a program at all (the test "fails" in a few hundredths of a second, before any of it
# ran). A test that fails twice is a failure; ctest's log shows every first failure.
ctest --preset windows-mingw -j "${1:-2}" --repeat until-pass:2 || status=$?
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
trap - EXIT
exit $status
