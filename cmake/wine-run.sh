#!/usr/bin/env bash
# Runs a Windows program of the cross build under Wine: in a 32-bit Wine prefix of the
# build folder's own (the nearest folder up from here that holds CMakeCache.txt; made on
# first use), with Wine's own messages off; with --64 first, a 64-bit program in a 64-bit
# prefix, through wine64. The exit status is the program's.
#   wine-run.sh [--64] PROGRAM [ARGUMENT...]
set -uo pipefail
wine=wine
export WINEARCH=win32
if [ "${1:-}" = --64 ]; then
  shift
  export WINEARCH=win64
  # Debian's wine64 package puts its loader beside the 32-bit one, not on PATH.
  wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
fi
if [ -z "${WINEPREFIX:-}" ]; then
  dir=$PWD
  while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
  [ "$dir" = / ] && dir=$PWD
  export WINEPREFIX=$dir/wine-prefix
fi
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installer dialogs when the prefix is made.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

# Wine's server and the services that the first program of a session starts inherit that
# program's output streams and keep them open until the session ends, seconds after the
# program: a caller reading a pipe (the test driver, test discovery) would wait for them.
# So the program writes to files, which are passed on once it is done.
out=$(mktemp) && err=$(mktemp) || exit 125
trap 'rm -f "$out" "$err"' EXIT
"$wine" "$@" >"$out" 2>"$err"
status=$?
# A crash of the Windows program ends it with its exception code (a fault: status 5).
# Wine's own loader process, though, now and then dies by a signal (seen about once in a
# test had passed), or a program loses the Wine server as it starts ("wine client
# error"): neither is the program's doing, so run it once more, and show what the first
# run wrote.
if [ $status -gt 128 ] || { [ $status -ne 0 ] && grep -q '^wine client error' "$err"; }; then
  {
    if [ $status -gt 128 ]; then echo "wine-run: Wine ended by signal $((status - 128)); its output was:"
    else echo "wine-run: the program lost the Wine server; its output was:"; fi
    cat "$out" "$err"
    echo "wine-run: running the program again"
  } >&2
  "$wine" "$@" >"$out" 2>"$err"
  status=$?
fi
cat "$out"
cat "$err" >&2
exit $status
