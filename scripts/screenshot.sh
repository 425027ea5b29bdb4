#!/usr/bin/env bash
# Opens the window under a virtual X display, as the program does, and saves a picture of it:
#   docs/screenshot.png           the Linux window (Qt), from the release preset's tree
#   docs/screenshot-windows.png   the Windows window (Win32), tradulo under Wine, from the
#                                 windows-mingw preset's tree (skipped without that preset)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
mkdir -p "$root/docs"

build="$root/build/release"
cmake --preset release >/dev/null
cmake --build --preset release -j 2 --target tradulo-screenshot >/dev/null
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" \
  "$build/app/tradulo-screenshot" "$root/docs/screenshot.png"
echo "screenshot: $root/docs/screenshot.png"

if ! cmake --list-presets 2>/dev/null | grep -q '"windows-mingw"'; then
  echo "screenshot: no windows-mingw preset here; the Windows window is left out" >&2
  exit 0
fi
cmake --preset windows-mingw >/dev/null
cmake --build --preset windows-mingw -j 2 --target tradulo-screenshot >/dev/null
bash scripts/wine-window-settings.sh
xvfb-run -a -s "-screen 0 1024x768x24" bash scripts/wine-run.sh \
  build/windows-mingw/app/tradulo-screenshot.exe 'Z:'"${root//\//\\}"'\docs\screenshot-windows.png'
python3 scripts/png-recompress.py "$root/docs/screenshot-windows.png"
echo "screenshot: $root/docs/screenshot-windows.png"
