#!/usr/bin/env bash
# Builds everything and runs every test, stage by stage, stopping at the first failure
# with a non-zero exit:
#   build/          the plain 32-bit build (the thread test also under Helgrind and DRD);
#   build-flags/    the module alone with a user's -O2, which must add to the build's
#                   own flags (-m32, SSE2), not replace them;
#   build-64/       the native 64-bit build (-DJBIG_ARCH=x86_64): the codec, the
#                   library and the tests that need neither the module nor the kernel;
#   build-asan/, build-64-asan/   the same two with AddressSanitizer and
#                   UndefinedBehaviorSanitizer;
#   build-64-tsan/  the library's threads (tests/lib/plane_threads_test) under
#                   ThreadSanitizer (scripts/tsan.sh);
#   python/build/   the Python package's extension over the library, and its pytest suite,
#                   plain and with AddressSanitizer and UndefinedBehaviorSanitizer;
#   build-fuzz/     the libFuzzer targets with clang and the sanitizers, each run for
#                   FUZZ_SECONDS (default 60) on its seed corpus;
#   build-win/      the Windows stage: scripts/setup-windows.sh installs the mingw-w64
#                   cross compiler and Wine where missing, and scripts/test-windows.sh
#                   builds and runs the suite under Wine.
# JOBS sets the parallelism (default 2). The test data is the repository's own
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
echo "=== build-flags: the module with a user's CMAKE_C_FLAGS and CMAKE_CXX_FLAGS"
cmake -S . -B build-flags -DCMAKE_C_FLAGS=-O2 -DCMAKE_CXX_FLAGS=-O2 -DJBIG_BUILD_TESTS=OFF
cmake --build build-flags --target jbig -j "$jobs"
readelf -h build-flags/filter/jbigfilter.so | grep -q 'Class: *ELF32' \
  || { echo "build-flags: the module is not 32-bit" >&2; exit 1; }
# The 64-bit library's install test encodes the corpus as build/'s module does.
run_variant build-64 -DJBIG_ARCH=x86_64 -DJBIG_MODULE_JBIGTOOL="$PWD/build/host/jbigtool" \
  -DJBIG_MODULE_FILE="$PWD/build/filter/jbigfilter.so"
run_variant build-asan -DJBIG_SANITIZE=ON
run_variant build-64-asan -DJBIG_ARCH=x86_64 -DJBIG_SANITIZE=ON
echo "=== build-64-tsan: the library's threads under ThreadSanitizer"
JOBS=$jobs scripts/tsan.sh
echo "=== python: the Python package (numpy, Pillow, tifffile), built in place, plain and sanitized"
scripts/test-python.sh
scripts/test-python.sh --sanitize
echo "=== build-fuzz: each fuzz target for ${FUZZ_SECONDS:-60} s"
fuzz/run --seconds "${FUZZ_SECONDS:-60}" --build-dir build-fuzz --jobs "$jobs"
# The Windows stage: the same sources as a Win32 DLL and programs, the suite under Wine.
scripts/setup-windows.sh
JOBS=$jobs scripts/test-windows.sh
echo "=== all tests passed, 32-bit and 64-bit, plain and sanitized, the fuzz targets found nothing, and the Windows build passed under Wine"
