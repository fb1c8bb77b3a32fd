#!/usr/bin/env bash
# Builds the Python package's extension in place (python/jbigcodec, intermediate files in
# python/build) with Debian's python3, and runs its tests. scripts/setup.sh installs
# what it needs.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
python=/usr/bin/python3
"$python" setup.py -q build_clib build_ext --inplace
"$python" -m pytest python/tests -q "$@"
