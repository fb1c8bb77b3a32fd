#!/usr/bin/env bash
# Builds everything and runs every test, stage by stage, stopping at the first failure
# with a non-zero exit:
#   build/          the toolkit's 32-bit module build (-DJBIG_ARCH=x86: the module, the
#                   stand-in kernel, the 32-bit host and library; the thread test also
#                   under Helgrind and DRD);
#   build-flags/    the module alone with a user's -O2, which must add to the build's
#                   own flags (-m32, SSE2), not replace them;
#   build-64/       the native build (no project option): the codec, the library,
#                   jbigtool over it and the tests that need neither the module nor the
#                   kernel;
#   build-64-plain/ the same with -DJBIG_SIMD=OFF: the plain C++ paths that machines
#                   without SSE2 run, on this one;
#   build-install/  the native build with -DBUILD_TESTING=OFF: only what installs is
#                   built, and it installs;
#   build-asan/, build-64-asan/   build/ and build-64/ with AddressSanitizer and
#                   UndefinedBehaviorSanitizer;
#   build-64-tsan/  the library's threads (tests/lib/plane_threads_test) under
#                   ThreadSanitizer (scripts/tsan.sh);
#   python/build/   the Python package's extension over the library, and its pytest suite,
#                   plain and with AddressSanitizer and UndefinedBehaviorSanitizer;
#   build-fuzz/     the libFuzzer targets with clang and the sanitizers, each run for
#                   FUZZ_SECONDS (default 60) on its seed corpus;
#   build-aarch64/, build-armhf/, build-s390x/   scripts/test-cross.sh: the library,
#                   its tests, the tool's and the install test with Debian's cross
#                   compilers, run through qemu-user, and the same pixels and bytes as
#                   build-64/'s;
#   build-win/, build-win64/   the Windows stage: scripts/setup-windows.sh installs the
#                   mingw-w64 cross compilers and Wine where missing, and
#                   scripts/test-windows.sh builds and runs the suites under Wine (the
#                   32-bit module build and the native x86-64 library and tool).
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

run_variant build -DJBIG_ARCH=x86
echo "=== build-flags: the module with a user's CMAKE_C_FLAGS and CMAKE_CXX_FLAGS"
cmake -S . -B build-flags -DJBIG_ARCH=x86 -DCMAKE_C_FLAGS=-O2 -DCMAKE_CXX_FLAGS=-O2 -DBUILD_TESTING=OFF
cmake --build build-flags --target jbig -j "$jobs"
readelf -h build-flags/filter/jbigfilter.so | grep -q 'Class: *ELF32' \
  || { echo "build-flags: the module is not 32-bit" >&2; exit 1; }
# The native library's install test encodes the corpus as build/'s module does.
run_variant build-64 -DJBIG_MODULE_JBIGTOOL="$PWD/build/host/jbigtool" \
  -DJBIG_MODULE_FILE="$PWD/build/filter/jbigfilter.so"
run_variant build-64-plain -DJBIG_SIMD=OFF
echo "=== build-install: -DBUILD_TESTING=OFF builds what installs, and nothing else"
cmake -S . -B build-install -DBUILD_TESTING=OFF
rm -rf build-install/prefix
cmake --build build-install -j "$jobs"
programs=$(find build-install -path '*/CMakeFiles' -prune -o -type f -perm -u+x ! -name '*.so*' -print | sort)
[ "$programs" = "build-install/host/jbigtool" ] \
  || { echo "build-install: built programs beyond jbigtool:" $programs >&2; exit 1; }
cmake --install build-install --prefix "$PWD/build-install/prefix" >/dev/null
for f in bin/jbigtool include/jbigcodec.h lib/libjbigcodec.a lib/pkgconfig/jbigcodec.pc lib/cmake/jbigcodec/jbigcodecConfig.cmake; do
  [ -f "build-install/prefix/$f" ] || { echo "build-install: $f not installed" >&2; exit 1; }
done
run_variant build-asan -DJBIG_ARCH=x86 -DJBIG_SANITIZE=ON
run_variant build-64-asan -DJBIG_SANITIZE=ON
echo "=== build-64-tsan: the library's threads under ThreadSanitizer"
JOBS=$jobs scripts/tsan.sh
echo "=== python: the Python package (numpy, Pillow, tifffile), built in place, plain and sanitized"
scripts/test-python.sh
scripts/test-python.sh --sanitize
echo "=== build-fuzz: each fuzz target for ${FUZZ_SECONDS:-60} s"
fuzz/run --seconds "${FUZZ_SECONDS:-60}" --build-dir build-fuzz --jobs "$jobs"
# Other machines: aarch64, armhf and s390x through qemu-user.
JOBS=$jobs scripts/test-cross.sh
# The Windows stage: the module as a Win32 DLL with its programs, and the x86-64
# library and tool, the suites under Wine.
scripts/setup-windows.sh
JOBS=$jobs scripts/test-windows.sh
echo "=== all tests passed, 32-bit and 64-bit, plain and sanitized, the fuzz targets found nothing, aarch64, armhf and s390x passed under qemu-user and the Windows builds under Wine"
