#!/usr/bin/env bash
# Builds everything and runs every test twice: a plain build in build/ (where the
# thread test also runs under Helgrind and DRD) and one with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan/; then builds the libFuzzer targets with
# clang and the sanitizers in build-fuzz/ and runs each for FUZZ_SECONDS (default 60)
# on its seed corpus; last the Windows stage: scripts/setup-windows.sh installs the
# mingw-w64 cross compiler and Wine where missing, and scripts/test-windows.sh builds
# build-win/ and runs the suite under Wine. Stops at the first failure with a non-zero
# exit. JOBS sets the parallelism (default 2). The test data is the repository's own
# (tests/data/).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-2}

run_variant() {
  local dir=$1
  shift
  echo "=== $dir: configure, build, test"
  cmake -S . -B "$dir" "$@"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure --timeout 1800 -j "$jobs"
}

run_variant build
run_variant build-asan -DJBIG_SANITIZE=ON
echo "=== build-fuzz: each fuzz target for ${FUZZ_SECONDS:-60} s"
fuzz/run --seconds "${FUZZ_SECONDS:-60}" --build-dir build-fuzz --jobs "$jobs"
# The Windows stage: the same sources as a Win32 DLL and programs, the suite under Wine.
scripts/setup-windows.sh
JOBS=$jobs scripts/test-windows.sh
echo "=== all tests passed, plain and sanitized, the fuzz targets found nothing, and the Windows build passed under Wine"
