#!/usr/bin/env bash
# Settings of the project's Wine prefix for windows shown under Xvfb, where no window manager
# runs: Wine draws the frames itself ("Managed" off). With a frame that a window manager is
# expected to manage, Wine waits up to two seconds for it each time a window is hidden.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/wine-run.sh" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f \
  >/dev/null 2>&1
