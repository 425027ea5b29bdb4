#!/usr/bin/env bash
# Settings of the project's Wine prefix for windows shown under Xvfb, where no window manager
# runs: Wine draws the frames itself ("Managed" off). With a frame that a window manager is
# expected to manage, Wine waits up to two seconds for it each time a window is hidden.
# Wine's own fonts (fonts-wine: Marlett for the title-bar buttons, which are "0 1 r" without
# it, and "MS Sans Serif") are linked into the prefix's Fonts folder: this Wine (Debian's 8)
# looks there, not in the folder the package puts them in.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
prefix="${TRADULO_WINEPREFIX:-$root/build/wine}"
bash "$root/scripts/wine-run.sh" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f \
  >/dev/null 2>&1
if [ -d /usr/share/wine/fonts ]; then
  mkdir -p "$prefix/drive_c/windows/Fonts"
  ln -sf /usr/share/wine/fonts/* "$prefix/drive_c/windows/Fonts/"
fi
# The Wine server started for the setting has ended before a window is shown: one still
# running would serve the next program without the display it is given.
WINEPREFIX="$prefix" wineserver -w
