#!/usr/bin/env bash
# The Qt window's tests once more on a real X display with a window manager (Xvfb and
# openbox), where windows get frames: what offscreen cannot show, such as a window or a
# message box centred by its outer size, is checked here. Uses the release preset's tree.
set -euo pipefail
cd "$(dirname "$0")/.."
packages=(xvfb xauth openbox)
source scripts/install-missing.sh
install_missing test-window-manager "${packages[@]}"
cmake --preset release >/dev/null
cmake --build --preset release -j 2 --target test_ui test_toolkit
# The display's own session: the window manager first, then the tests in it.
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  openbox >/dev/null 2>&1 &
  manager=$!
  sleep 1
  status=0
  for test in build/release/tests/ui/test_ui build/release/tests/toolkit/test_toolkit; do
    QT_QPA_PLATFORM=xcb "$test" --gtest_brief=1 || status=1
  done
  kill "$manager"
  exit $status'
