#!/usr/bin/env bash
# tradulo-cli.exe under Wine against the Linux tradulo-cli: the same output bytes and the same
# exit status on the example packet, a generated 200,000-record packet in each flavour (UTF-8,
# undeclared Windows-1252) and every file in ../shared/datapackets/real (given to Wine as a
# Z: path). Needs build/release (scripts/test.sh) and build/windows-mingw (scripts/windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
linux_cli="$root/build/release/cli/tradulo-cli"
windows_cli="$root/build/windows-mingw/cli/tradulo-cli.exe"
generator="$root/build/release/bench/tradulo-genpacket"
records="${TRADULO_COMPARE_RECORDS:-200000}"
for tool in "$linux_cli" "$windows_cli" "$generator"; do
  [ -x "$tool" ] || { echo "windows-compare: $tool is missing: build it first" >&2; exit 1; }
done
export TRADULO_WINEPREFIX="${TRADULO_WINEPREFIX:-$root/build/wine}"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/tradulo-compare.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
started=$SECONDS

inputs=("$root/examples/unidades.xml")
for flavour in utf8 cp1252; do
  "$generator" --records "$records" --flavour "$flavour" --seed 20240611 \
    --output "$scratch/packet-$flavour-$records.xml"
  inputs+=("$scratch/packet-$flavour-$records.xml")
done
shared="$root/../shared/datapackets/real"
if [ -d "$shared" ]; then
  shared="$(cd "$shared" && pwd)"
  for file in "$shared"/*; do [ -f "$file" ] && inputs+=("$file"); done
else
  echo "windows-compare: no real packets at $shared"
fi

# Both missing counts as the same; one missing does not.
same_files() {
  if [ -e "$1" ] || [ -e "$2" ]; then cmp -s "$1" "$2"; fi
}

windows_path() { printf 'Z:%s' "${1//\//\\}"; }

same=0
differ=0
for input in "${inputs[@]}"; do
  name="$(basename "$input")"
  linux_status=0
  "$linux_cli" "$input" "$scratch/linux.txt" 2>"$scratch/linux.err" || linux_status=$?
  windows_status=0
  bash scripts/wine-run.sh "$windows_cli" "$(windows_path "$input")" \
    "$(windows_path "$scratch/windows.txt")" 2>"$scratch/windows.err" || windows_status=$?
  if [ "$linux_status" = "$windows_status" ] && same_files "$scratch/linux.txt" "$scratch/windows.txt"; then
    same=$((same + 1))
    printf 'windows-compare: same   %-40s exit %s, %s bytes\n' "$name" "$linux_status" \
      "$(stat -c %s "$scratch/linux.txt" 2>/dev/null || echo no)"
  else
    differ=$((differ + 1))
    printf 'windows-compare: DIFFER %-40s exit %s (Linux) vs %s (Windows)\n' "$name" \
      "$linux_status" "$windows_status"
    cmp "$scratch/linux.txt" "$scratch/windows.txt" || true
    sed 's/^/  linux: /' "$scratch/linux.err"
    sed 's/^/  windows: /' "$scratch/windows.err"
  fi
  rm -f "$scratch/linux.txt" "$scratch/windows.txt"
done
WINEPREFIX="$TRADULO_WINEPREFIX" wineserver -w || true
echo "windows-compare: ${#inputs[@]} packets in $((SECONDS - started)) s"
echo "windows-compare: $same passed, $differ failed"
[ "$differ" = 0 ]
