#!/usr/bin/env bash
# Installs what the Windows stage needs on a Debian machine, where it is missing: the
# mingw-w64 cross compilers for 32-bit and 64-bit Windows (the POSIX-threads variant,
# for std::mutex and std::thread) with their binutils (objdump, nm), and Wine to run the
# programs they build (Debian's wine with wine32:i386, after adding the i386
# architecture, and wine64). The
# Linux build does not need any of this: scripts/setup.sh stays as it is.
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/apt.sh"

# Can the cross compiler for triplet $1 build a threaded C++ program that Wine ($2, in
# a $3 prefix) runs? The program returns its pointer size, $4.
windows_works() {
  local triplet=$1 wine=$2 arch=$3 expected=$4
  command -v "$triplet-g++-posix" >/dev/null && command -v "$triplet-objdump" >/dev/null &&
    command -v "$wine" >/dev/null || return 1
  local dir
  dir=$(mktemp -d)
  printf '#include <mutex>\n#include <thread>\nstd::mutex m; int v;\nint main() { std::thread t([] { std::lock_guard<std::mutex> g(m); v = sizeof(void*); }); t.join(); return v; }\n' > "$dir/t.cpp"
  local ok=1
  if "$triplet-g++-posix" -std=c++20 -static "$dir/t.cpp" -o "$dir/t.exe" >/dev/null 2>&1; then
    local status=0
    WINEPREFIX="$dir/prefix" WINEARCH=$arch WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= \
      "$wine" "$dir/t.exe" >/dev/null 2>&1 </dev/null || status=$?
    [ "$status" -eq "$expected" ] && ok=0
    WINEPREFIX="$dir/prefix" wineserver -k >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
  return $ok
}

if ! windows_works i686-w64-mingw32 wine win32 4; then
  apt_install g++-mingw-w64-i686-posix binutils-mingw-w64-i686 wine wine32:i386
  windows_works i686-w64-mingw32 wine win32 4 ||
    { echo "setup-windows: the cross compiler or Wine still does not work" >&2; exit 1; }
fi
# The same for 64-bit Windows: the x86-64 cross compiler and wine64 (whose loader
# Debian keeps in /usr/lib/wine), in a 64-bit prefix.
if ! windows_works x86_64-w64-mingw32 /usr/lib/wine/wine64 win64 8; then
  apt_install g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64
  windows_works x86_64-w64-mingw32 /usr/lib/wine/wine64 win64 8 ||
    { echo "setup-windows: the x86-64 cross compiler or wine64 still does not work" >&2; exit 1; }
fi
echo "setup-windows: $(i686-w64-mingw32-g++-posix --version | head -n1), $(x86_64-w64-mingw32-g++-posix --version | head -n1), $(wine --version)"
