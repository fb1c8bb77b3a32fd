#!/usr/bin/env bash
# The Windows stage: the toolkit's module build for 32-bit Windows with mingw-w64 in
# build-win/ (cmake/mingw-w64-i686.cmake, -DJBIG_ARCH=x86: the module, the stand-in
# kernel, jbigtool.exe over the module, the library), its suite under 32-bit Wine; where
# the Linux build's jbigtool exists (build/host/jbigtool), the files of the two builds
# are compared byte for byte as one more test. Then the native build for 64-bit Windows
# in build-win64/ (cmake/mingw-w64-x86_64.cmake: jbigcodec.dll, its import and static
# libraries, jbigtool.exe over the library), its suite under wine64. Needs what
# scripts/setup-windows.sh installs. JOBS sets the parallelism (default 2).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-2}
linux_tool=$PWD/build/host/jbigtool
compare=()
[ -x "$linux_tool" ] && compare=(-DJBIG_LINUX_JBIGTOOL="$linux_tool")

# run_suite DIR WINEARCH: the build folder's tests under Wine, in its own prefix.
run_suite() {
  local dir=$1 arch=$2 status=0
  # One Wine server for the whole run: left to itself it ends a few seconds after the last
  # program, and a program starting just then loses it ("wine client error ... Connection
  # reset by peer") before its first line runs.
  export WINEPREFIX=$PWD/$dir/wine-prefix WINEARCH=$arch WINEDEBUG=-all
  wineserver -p </dev/null >/dev/null 2>&1
  ctest --test-dir "$dir" --output-on-failure --timeout 900 -j "$jobs" || status=$?
  # End the server and Wine's services now, so that nothing of the run is left behind.
  wineserver -k 2>/dev/null || true
  unset WINEPREFIX WINEARCH
  return $status
}

echo "=== build-win: configure, build, test under Wine"
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake -DJBIG_ARCH=x86 "${compare[@]}"
cmake --build build-win -j "$jobs"
run_suite build-win win32

echo "=== build-win64: configure, build, test under wine64"
start=$SECONDS
cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
cmake --build build-win64 -j "$jobs"
run_suite build-win64 win64
echo "=== build-win64: passed in $((SECONDS - start)) s"
