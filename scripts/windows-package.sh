#!/usr/bin/env bash
# The Windows packages, built from the Windows build and tried under Wine:
#   build/windows-package/tradulo-VERSION-windows.zip         tradulo.exe, tradulo-cli.exe, LEIA-ME.txt
#   build/windows-package/tradulo-VERSION-instalador.exe      per-user NSIS installer
# The installer runs silently in the Wine prefix, the installed tradulo-cli.exe converts
# examples/unidades.xml (the same bytes as the build's own), and the uninstaller removes
# everything it put there: %LOCALAPPDATA%\Programs too when the installer made it and it is left
# empty, never when it holds another program. BUILD_DIR names the Windows build
# (build/windows-mingw).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
build="${BUILD_DIR:-$root/build/windows-mingw}"
out="$root/build/windows-package"
dist="$out/dist"
version="$(sed -n 's/^project(Tradulo VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"

packages=(nsis zip g++-mingw-w64-x86-64-posix wine wine64)
source scripts/install-missing.sh
install_missing windows-package "${packages[@]}"

rm -rf "$out" && mkdir -p "$dist"
for program in app/tradulo.exe cli/tradulo-cli.exe; do
  x86_64-w64-mingw32-strip -o "$dist/$(basename "$program")" "$build/$program"
done
cp packaging/windows/LEIA-ME.txt "$dist/"
zip_file="$out/tradulo-$version-windows.zip"
(cd "$dist" && zip -q -X "$zip_file" tradulo.exe tradulo-cli.exe LEIA-ME.txt)
installer="$out/tradulo-$version-instalador.exe"
makensis -V2 -DVERSION="$version" -DDIST="$dist" -DICON="$build/app/tradulo.ico" \
  -DOUTFILE="$installer" packaging/windows/Tradulo.nsi
echo "windows-package: tradulo.exe $(stat -c %s "$dist/tradulo.exe") bytes," \
  "tradulo-cli.exe $(stat -c %s "$dist/tradulo-cli.exe") bytes"
echo "windows-package: $zip_file $(stat -c %s "$zip_file") bytes"
echo "windows-package: $installer $(stat -c %s "$installer") bytes"

# Tried in the project's Wine prefix, as a user would: install, convert, uninstall.
export WINEPREFIX="${TRADULO_WINEPREFIX:-$root/build/wine}"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
wine_path() { winepath -u "$1" 2>/dev/null | tr -d '\r'; }
local_app_data="$(wine cmd /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r')"
programs_menu="$(wine cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')\\Microsoft\\Windows\\Start Menu\\Programs"
installed="$(wine_path "$local_app_data\\Programs\\Tradulo")"
shortcut="$(wine_path "$programs_menu\\Tradulo.lnk")"

# What the uninstaller must have removed.
removed() {
  # The uninstaller runs from a copy of itself and may still be finishing.
  for _ in $(seq 20); do [ -e "$1" ] || return 0; sleep 0.5; done
  echo "windows-package: the uninstaller left $1 behind:" >&2
  ls -laR "$1" >&2
  exit 1
}

programs="$(dirname "$installed")"
scratch="$(mktemp -d)"
other="$programs/Outro programa"
trap 'rm -rf "$scratch" "$other"' EXIT
cp examples/unidades.xml "$scratch/"
# The project's own prefix, as a new user's: without %LOCALAPPDATA%\Programs (a trial cut short
# may have left one).
rm -rf "$programs"

# 1. %LOCALAPPDATA%\Programs missing: the installer makes it, the uninstaller removes it.
wine "$installer" /S
wineserver -w
for file in tradulo.exe tradulo-cli.exe LEIA-ME.txt Desinstalar.exe; do
  [ -f "$installed/$file" ] || { echo "windows-package: $file was not installed" >&2; exit 1; }
done
[ -f "$shortcut" ] || { echo "windows-package: no Start-menu entry at $shortcut" >&2; exit 1; }

wine "$installed/tradulo-cli.exe" "$(winepath -w "$scratch/unidades.xml" | tr -d '\r')" \
  "$(winepath -w "$scratch" | tr -d '\r')\\unidades.txt"
wine "$build/cli/tradulo-cli.exe" "$(winepath -w "$scratch/unidades.xml" | tr -d '\r')" \
  "$(winepath -w "$scratch" | tr -d '\r')\\esperado.txt"
cmp "$scratch/unidades.txt" "$scratch/esperado.txt"
echo "windows-package: the installed tradulo-cli.exe wrote $(stat -c %s "$scratch/unidades.txt") bytes"

wine "$installed/Desinstalar.exe" /S
wineserver -w
removed "$installed"
removed "$shortcut"
removed "$programs"
echo "windows-package: installed, tried and uninstalled; %LOCALAPPDATA%\\Programs, made for it, went too"

# 2. %LOCALAPPDATA%\Programs holding another program: it stays, with that program.
mkdir -p "$other"
echo outro >"$other/outro.txt"
wine "$installer" /S
wineserver -w
[ -f "$installed/tradulo.exe" ] || { echo "windows-package: tradulo.exe was not installed" >&2; exit 1; }
wine "$installed/Desinstalar.exe" /S
wineserver -w
removed "$installed"
[ "$(cat "$other/outro.txt" 2>/dev/null)" = outro ] ||
  { echo "windows-package: the uninstaller removed $other" >&2; exit 1; }
echo "windows-package: installed and uninstalled beside another program, which was left alone"
