#!/usr/bin/env bash
# Builds the Debian package, installs it on this machine and runs the installed converter on
# the example packet.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# xwininfo and xprop: the installed window's properties are read as a desktop reads them.
source scripts/install-missing.sh
install_missing package x11-utils
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target tradulo tradulo-cli tradulo-icons
(cd build/release && cpack -G DEB >/dev/null)
deb=$(ls -t build/release/packages/tradulo_*.deb | head -n 1)
echo "package: $deb"
if [ "$(id -u)" = 0 ]; then
  apt-get install -y -qq "./$deb" >/dev/null
  out=$(mktemp -d)
  /usr/bin/tradulo-cli examples/unidades.xml "$out/unidades.txt"
  size=$(wc -c <"$out/unidades.txt")
  rm -rf "$out"
  [ "$size" = 865 ] || { echo "package: the installed tradulo-cli wrote $size bytes, not 865" >&2; exit 1; }
  test -f /usr/share/applications/tradulo.desktop
  test -f /usr/share/icons/hicolor/48x48/apps/tradulo.png
  said=$(desktop-file-validate /usr/share/applications/tradulo.desktop)
  [ -z "$said" ] || { echo "package: $said" >&2; exit 1; }
  # The installed window as a desktop sees it: its class (the desktop entry's name) and the
  # name it shows for the window minimised (the application title, as message boxes have it).
  shown=$(xvfb-run -a sh -c '
    QT_QPA_PLATFORM=xcb /usr/bin/tradulo 2>/dev/null & pid=$!
    for _ in $(seq 100); do
      id=$(xwininfo -root -tree | awk "/\"Tradulo Vers/ {print \$1; exit}")
      [ -n "$id" ] && break
      sleep 0.1
    done
    xprop -id "$id" WM_CLASS _NET_WM_ICON_NAME
    kill $pid')
  for property in 'WM_CLASS(STRING) = "tradulo", "tradulo"' '_NET_WM_ICON_NAME(UTF8_STRING) = "tradulo"'; do
    grep -qxF "$property" <<<"$shown" || { echo "package: the window shows $shown" >&2; exit 1; }
  done
  echo "package: installed; /usr/bin/tradulo-cli converted the example packet (5 records, 865 bytes);"
  echo "package: the desktop entry is valid, the window is \"tradulo\" and named \"tradulo\" minimised"
else
  echo "package: not root, so not installed"
fi
