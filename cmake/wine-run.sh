#!/usr/bin/env bash
# Runs a Windows program of the cross build under Wine: in a 32-bit Wine prefix of the
# build folder's own (the nearest folder up from here that holds CMakeCache.txt; made on
# first use), with Wine's own messages off. The exit status is the program's.
set -euo pipefail
if [ -z "${WINEPREFIX:-}" ]; then
  dir=$PWD
  while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
  [ "$dir" = / ] && dir=$PWD
  export WINEPREFIX=$dir/wine-prefix
fi
export WINEARCH=win32
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installer dialogs when the prefix is made.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
exec wine "$@"
