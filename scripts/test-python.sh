#!/usr/bin/env bash
# Builds the Python package's extension in place (python/jbigcodec, intermediate files in
# python/build) with Debian's python3, and runs its tests. scripts/setup.sh installs
# what it needs.
#
#   scripts/test-python.sh [--sanitize] [PYTEST ARGUMENTS ...]
# --sanitize: the package built apart with AddressSanitizer and UndefinedBehaviorSanitizer
# (JBIGCODEC_SANITIZE=1, in python/build/asan; the in-place build is left alone) and the
# tests run against it, the ASan runtime preloaded into Python (with libstdc++, so that
# ASan finds the real __cxa_throw when the extension raises). Leaks are not looked for:
# the interpreter keeps much of what it allocated until it exits. pytest captures only
# what Python writes, so that a sanitizer report reaches the terminal before the abort.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
python=/usr/bin/python3
if [ "${1:-}" = --sanitize ]; then
  shift
  JBIGCODEC_SANITIZE=1 "$python" setup.py -q build
  package=$(echo python/build/asan/lib.*)
  [ -d "$package/jbigcodec" ] || { echo "test-python: no package in $package" >&2; exit 1; }
  JBIGCODEC_TEST_PACKAGE="$PWD/$package" LD_PRELOAD="$(gcc -print-file-name=libasan.so) $(gcc -print-file-name=libstdc++.so)" \
    ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$python" -m pytest python/tests -q -p no:cacheprovider --capture=sys "$@"
  exit
fi
"$python" setup.py -q build_clib build_ext --inplace
"$python" -m pytest python/tests -q "$@"
