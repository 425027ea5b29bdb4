#!/usr/bin/env bash
# Opens the window under a virtual X display, as the program does, and saves a picture of
# it as docs/screenshot.png. Builds its program in the release preset's tree (build/release).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
build="$root/build/release"
cmake --preset release >/dev/null
cmake --build --preset release -j 2 --target tradulo-screenshot >/dev/null
mkdir -p "$root/docs"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" \
  "$build/app/tradulo-screenshot" "$root/docs/screenshot.png"
echo "screenshot: $root/docs/screenshot.png"
