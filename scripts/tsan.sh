#!/usr/bin/env bash
# The library's threads under ThreadSanitizer: the 64-bit library objects and
# plane_threads_test (the planes of gray streams decoded and encoded on threads, every
# fixture and hostile file, random splits, cut and damaged streams) built with
# -fsanitize=thread in build-64-tsan/, and the test run so that any report fails it.
# Only that one program: the rest of the suite has no threads of the library's.
# JOBS sets the build's parallelism (default 2).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-2}
flags="-fsanitize=thread -fno-omit-frame-pointer"
cmake -S . -B build-64-tsan -DJBIG_ARCH=x86_64 -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread
cmake --build build-64-tsan --target plane_threads_test -j "$jobs"
# Some kernels place mappings where the sanitizer's runtime cannot work with them:
# the program runs without address-space randomisation where setarch can say so.
run=(build-64-tsan/tests/lib/plane_threads_test)
if setarch "$(uname -m)" -R true 2>/dev/null; then run=(setarch "$(uname -m)" -R "${run[@]}"); fi
TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1" "${run[@]}"
