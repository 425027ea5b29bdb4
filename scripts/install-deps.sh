#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the benchmark need, only when missing.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  libpugixml-dev libgtest-dev libgmock-dev
  qt6-base-dev libgl-dev qt6-translations-l10n
  fonts-dejavu-core xvfb xauth python3-lxml time valgrind
  clang libclang-rt-14-dev clang-format
  locales libc-l10n
  # dbus-launch, which starts a session bus for a program that asks for one where none runs:
  # a window test proves that the window starts none.
  dbus-x11
  # desktop-file-validate: a test holds the desktop entry to it.
  desktop-file-utils
)
source "$(dirname "$0")/install-missing.sh"
install_missing install-deps "${packages[@]}"
# The system's reasons in Brazilian Portuguese: one test proves them in that locale.
if ! locale -a 2>/dev/null | grep -qix 'pt_BR\.utf-\?8'; then
  if [ "$(id -u)" = 0 ]; then
    echo "install-deps: generating the locale pt_BR.UTF-8"
    localedef -i pt_BR -f UTF-8 pt_BR.UTF-8
  else
    echo "install-deps: the locale pt_BR.UTF-8 is missing (its test will be skipped)" >&2
  fi
fi
