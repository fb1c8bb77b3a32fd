#!/usr/bin/env bash
# Builds everything and runs every test twice: a plain build in build/ (where the
# thread test also runs under Helgrind and DRD) and one with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan/; then builds the libFuzzer targets with
# clang and the sanitizers in build-fuzz/ and runs each for FUZZ_SECONDS (default 60)
# on its seed corpus. Stops at the first failure with a non-zero exit. JOBS sets the
# parallelism (default 2); the tests read the shared folder beside the checkout, or
# JBIG_SHARED_DIR when it is set.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-2}
shared=${JBIG_SHARED_DIR:-$(cd .. && pwd)/shared}
if [ ! -d "$shared/testdata" ] || [ ! -d "$shared/corpus" ]; then
  echo "test: no shared folder with testdata/ and corpus/ at $shared (set JBIG_SHARED_DIR)" >&2
  exit 1
fi

run_variant() {
  local dir=$1
  shift
  echo "=== $dir: configure, build, test"
  cmake -S . -B "$dir" -DJBIG_SHARED_DIR="$shared" "$@"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure --timeout 1800 -j "$jobs"
}

run_variant build
run_variant build-asan -DJBIG_SANITIZE=ON
echo "=== build-fuzz: each fuzz target for ${FUZZ_SECONDS:-60} s"
fuzz/run --seconds "${FUZZ_SECONDS:-60}" --build-dir build-fuzz --jobs "$jobs"
echo "=== all tests passed, plain and sanitized, and the fuzz targets found nothing"
