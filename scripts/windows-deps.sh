#!/usr/bin/env bash
# Builds the Windows dependencies once, with the MinGW-w64 toolchain, into a cache:
#   build/windows-deps/prefix   pugixml and GoogleTest + GoogleMock, static libraries
# pugixml comes from Debian's source package (fetched with `apt-get source` through a private
# apt configuration under build/windows-deps/apt: the machine's own sources stay as they are);
# GoogleTest from the sources Debian's googletest package installs in /usr/src/googletest.
# A stamp records what was built from what; the cache is rebuilt only when that changes.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
deps="$root/build/windows-deps"
prefix="$deps/prefix"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
jobs="${TRADULO_JOBS:-2}"

gtest_version="$(dpkg-query -W -f='${Version}' googletest)"
compiler_version="$(x86_64-w64-mingw32-g++-posix -dumpfullversion)"

# The private apt configuration: only a deb-src entry for the machine's own Debian archive.
apt_dir="$deps/apt"
archive="$(awk '/^URIs:/ && $2 ~ /\/debian\/?$/ {print $2; exit}' \
  /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)"
[ -n "$archive" ] || archive="$(awk '$1 == "deb" && $2 ~ /\/debian\/?$/ {print $2; exit}' \
  /etc/apt/sources.list 2>/dev/null || true)"
[ -n "$archive" ] || archive="http://deb.debian.org/debian"
suite="$(. /etc/os-release && echo "$VERSION_CODENAME")"
apt_opts=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o "APT::Sandbox::User=root"
)

pugixml_source() {
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $archive $suite main" \
    >"$apt_dir/sources.list"
  if ! ls "$apt_dir"/lists/*Sources* >/dev/null 2>&1; then
    apt-get "${apt_opts[@]}" update -qq
  fi
  rm -rf "$deps/src" && mkdir -p "$deps/src"
  (cd "$deps/src" && apt-get "${apt_opts[@]}" source -qq pugixml >/dev/null)
  find "$deps/src" -mindepth 1 -maxdepth 1 -type d -name 'pugixml-*' | head -1
}

stamp_text() { printf 'pugixml %s\ngoogletest %s\ng++ %s\n' "$1" "$gtest_version" "$compiler_version"; }

if [ -f "$deps/stamp" ] && [ -f "$prefix/lib/libpugixml.a" ] && [ -f "$prefix/lib/libgtest.a" ] &&
  grep -qx "googletest $gtest_version" "$deps/stamp" && grep -qx "g++ $compiler_version" "$deps/stamp"; then
  exit 0
fi

started=$SECONDS
rm -rf "$prefix" "$deps/build"
pugixml_dir="$(pugixml_source)"
[ -n "$pugixml_dir" ] || { echo "windows-deps: apt-get source pugixml gave no source" >&2; exit 1; }
pugixml_version="${pugixml_dir##*/pugixml-}"

configure() {  # NAME SOURCE [CMAKE ARGS…]
  local name="$1" source="$2"
  shift 2
  cmake -S "$source" -B "$deps/build/$name" -G Ninja --toolchain "$toolchain" \
    -DTRADULO_WINDOWS_DEPS="$prefix" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" >/dev/null
  cmake --build "$deps/build/$name" -j "$jobs" >/dev/null
  cmake --install "$deps/build/$name" >/dev/null
}
configure pugixml "$pugixml_dir" -DPUGIXML_BUILD_TESTS=OFF
configure googletest /usr/src/googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON

stamp_text "$pugixml_version" >"$deps/stamp"
echo "windows-deps: pugixml $pugixml_version and googletest $gtest_version built in $((SECONDS - started)) s"
