#!/usr/bin/env bash
# The Windows build, here: installs what is missing (MinGW-w64 GCC, Wine and its own fonts, the
# GoogleTest sources, Xvfb), builds the dependencies once (scripts/windows-deps.sh), builds the programs
# and the tests into build/windows-mingw/ and runs the tests under Wine in the prefix
# build/wine (scripts/windows-test.sh). Prints how long each step took.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
jobs="${TRADULO_JOBS:-2}"

# fonts-wine: Wine's own fonts (Marlett draws the title-bar buttons, which are "0 1 r" without
# it; "MS Sans Serif", the window's font, is one of them too).
packages=(cmake ninja-build g++-mingw-w64-x86-64-posix wine wine64 fonts-wine googletest dpkg-dev
          xvfb xauth)
source scripts/install-missing.sh
install_missing windows "${packages[@]}"

step() { printf 'windows: %-28s %4d s\n' "$1" "$2"; }

started=$SECONDS
TRADULO_JOBS="$jobs" bash scripts/windows-deps.sh
step "dependencies" $((SECONDS - started))

export TRADULO_WINEPREFIX="${TRADULO_WINEPREFIX:-$root/build/wine}"
if [ ! -f "$TRADULO_WINEPREFIX/system.reg" ]; then
  started=$SECONDS
  WINEPREFIX="$TRADULO_WINEPREFIX" WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml=" \
    wineboot --init >/dev/null 2>&1
  WINEPREFIX="$TRADULO_WINEPREFIX" wineserver -w
  step "fresh Wine prefix" $((SECONDS - started))
fi
# Windows under Xvfb with Wine drawing their frames (no window manager there).
bash scripts/wine-window-settings.sh
WINEPREFIX="$TRADULO_WINEPREFIX" wineserver -w

started=$SECONDS
cmake --preset windows-mingw >/dev/null
cmake --build --preset windows-mingw -j "$jobs"
step "cross build" $((SECONDS - started))

started=$SECONDS
status=0
# The window's tests need a display: without one, the tests run under Xvfb.
if [ -z "${DISPLAY:-}" ]; then
  xvfb-run -a -s "-screen 0 1280x1024x24" bash scripts/windows-test.sh "$jobs" || status=$?
else
  bash scripts/windows-test.sh "$jobs" || status=$?
fi
step "tests under Wine" $((SECONDS - started))
exe=build/windows-mingw/cli/tradulo-cli.exe
echo "windows: $exe is $(stat -c %s "$exe") bytes; it needs:" \
  $(x86_64-w64-mingw32-objdump -p "$exe" | awk '/DLL Name:/ {print $3}')
exit $status
