#!/usr/bin/env bash
# The Windows stage: cross-builds everything for 32-bit Windows with mingw-w64 in
# build-win/ (cmake/mingw-w64-i686.cmake) and runs the suite under Wine, in a Wine prefix
# of build-win's own; where the Linux build's jbigtool exists (build/host/jbigtool), the
# files of the two builds are compared byte for byte as one more test. Needs what
# scripts/setup-windows.sh installs. JOBS sets the parallelism (default 2).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-2}
linux_tool=$PWD/build/host/jbigtool
compare=()
[ -x "$linux_tool" ] && compare=(-DJBIG_LINUX_JBIGTOOL="$linux_tool")

echo "=== build-win: configure, build, test under Wine"
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake "${compare[@]}"
cmake --build build-win -j "$jobs"
# One Wine server for the whole run: left to itself it ends a few seconds after the last
# program, and a program starting just then loses it ("wine client error ... Connection
# reset by peer") before its first line runs.
export WINEPREFIX=$PWD/build-win/wine-prefix WINEARCH=win32 WINEDEBUG=-all
wineserver -p </dev/null >/dev/null 2>&1
status=0
ctest --test-dir build-win --output-on-failure --timeout 900 -j "$jobs" || status=$?
# End the server and Wine's services now, so that nothing of the run is left behind.
wineserver -k 2>/dev/null || true
exit $status
