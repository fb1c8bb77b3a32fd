#!/usr/bin/env bash
# Builds everything and runs every test twice: a plain build in build/ and one with
# AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/. Stops at the first
# failure with a non-zero exit. JOBS sets the parallelism (default 2); the tests read
# the shared folder beside the checkout, or JBIG_SHARED_DIR when it is set.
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
echo "=== all tests passed, plain and sanitized"
