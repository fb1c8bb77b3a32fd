#!/usr/bin/env bash
# Builds everything and runs every test twice: a plain build in build/ and one with
# AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/. Stops at the first
# failure with a non-zero exit. JOBS sets the parallelism (default 2).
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
echo "=== all tests passed, plain and sanitized"
