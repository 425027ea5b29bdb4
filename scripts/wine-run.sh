#!/usr/bin/env bash
# Runs a Windows program under Wine in the project's own prefix (build/wine unless
# TRADULO_WINEPREFIX says otherwise), quietly, with its exit status. CTest uses it as the
# emulator of the windows-mingw build.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export WINEPREFIX="${TRADULO_WINEPREFIX:-$root/build/wine}"
export WINEDEBUG="${TRADULO_WINEDEBUG:--all}"
# No Mono or Gecko: nothing here needs them, and wineboot would offer to install them.
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
exec wine "$@"
