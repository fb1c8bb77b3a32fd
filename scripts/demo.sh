#!/usr/bin/env bash
# Builds the module and asks it, as the kernel would, what a small built-in JBIG
# file holds and which layer sizes it offers. Give a file name to ask about that file.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh >/dev/null
cmake -S . -B build >/dev/null
cmake --build build --target jbig_info_demo -j "${JOBS:-2}" >/dev/null
exec build/tests/support/jbig_info_demo "$@"
