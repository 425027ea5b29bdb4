#!/usr/bin/env bash
# Formats the project's C++ sources with clang-format 14 and the repository's .clang-format.
#
#   scripts/format.sh            rewrites the files that are not formatted
#   scripts/format.sh --check    changes nothing; lists them and fails when there are any
#
# The sources are the .cpp and .h files that git tracks or would track (when this is no git
# checkout, those under the project's folders). CLANG_FORMAT names another clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."

check=0
case "${1:-}" in
  --check) check=1 ;;
  "") ;;
  *) echo "usage: scripts/format.sh [--check]" >&2; exit 2 ;;
esac

tool="${CLANG_FORMAT:-}"
if [ -z "$tool" ]; then
  tool=$(command -v clang-format-14 || command -v clang-format || true)
fi
if [ -z "$tool" ]; then
  echo "format: clang-format not found (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
# Another major version formats some constructs differently from what CI checks.
version=$("$tool" --version | sed -n 's/.*version \([0-9]*\)\..*/\1/p')
if [ "$version" != 14 ]; then
  echo "format: $tool is version ${version:-unknown}, not 14; its results may differ from CI's" >&2
fi

files=()
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  while IFS= read -r -d '' file; do
    [ -f "$file" ] && files+=("$file")
  done < <(git ls-files -z --cached --others --exclude-standard -- '*.cpp' '*.h')
else
  while IFS= read -r -d '' file; do files+=("$file"); done < <(
    find app bench cli conversion dataset fuzz packaging progress tests textfile toolkit ui \
      -type f \( -name '*.cpp' -o -name '*.h' \) -print0)
fi

if [ "$check" = 1 ]; then
  unformatted=()
  for file in "${files[@]}"; do
    "$tool" --style=file --dry-run --Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
  done
  if [ ${#unformatted[@]} -gt 0 ]; then
    echo "format: ${#unformatted[@]} of ${#files[@]} files are not formatted (run scripts/format.sh):" >&2
    printf '  %s\n' "${unformatted[@]}" >&2
    exit 1
  fi
  echo "format: ${#files[@]} files formatted"
else
  "$tool" --style=file -i "${files[@]}"
  echo "format: ${#files[@]} files formatted"
fi
