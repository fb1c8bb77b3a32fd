#!/usr/bin/env bash
# The speed a machine without SSE2 gets, as a number: the library's benchmark
# (library/library_bench) of the native build with its vector paths (A: SSE2 on x86-64)
# beside the same build with -DJBIG_SIMD=OFF (B: the plain C++ forms alone), in paired
# runs (bench/library/paired.sh: ROUNDS, CORE). The vector paths are the differential
# layers' context lanes: the 4-layer rows show the difference, single-layer decoding and
# encoding take the same code in both. The compiler vectorizes the plain lanes itself
# (GCC's -O2 does, with SSE2 here as with NEON on aarch64), so a second table sets
# beside A the form of a machine with no vector unit at all (B: each lane from the
# templates, format/simd.h's JBIG_NO_VECTOR_UNIT, built with -fno-tree-vectorize
# -fno-tree-slp-vectorize), which armhf and s390x run. Configures and builds build-64/,
# build-64-plain/ and build-64-scalar/ where they are missing (BUILD_SIMD, BUILD_PLAIN
# and BUILD_SCALAR name others).
#   bench/plain_speed.sh [--seconds S] [PAGE ...]     (library_bench's arguments)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
simd=${BUILD_SIMD:-$here/build-64}
plain=${BUILD_PLAIN:-$here/build-64-plain}
jobs=${JOBS:-2}

scalar=${BUILD_SCALAR:-$here/build-64-scalar}

# build DIR ON|OFF [CMAKE ARGUMENTS]: a native build folder with JBIG_SIMD as given, its
# library_bench built.
build() {
  local dir=$1 simd_setting=$2
  shift 2
  [ -f "$dir/CMakeCache.txt" ] || cmake -S "$here" -B "$dir" -DJBIG_SIMD="$simd_setting" "$@" >/dev/null
  grep -q "^JBIG_SIMD:BOOL=$simd_setting" "$dir/CMakeCache.txt" && ! grep -q '^JBIG_ARCH:STRING=x86$' "$dir/CMakeCache.txt" \
    || { echo "plain_speed: $dir is not a native build with JBIG_SIMD=$simd_setting" >&2; exit 2; }
  cmake --build "$dir" -j "$jobs" --target library_bench >/dev/null
}
build "$simd" ON
build "$plain" OFF
build "$scalar" OFF "-DCMAKE_CXX_FLAGS=-DJBIG_NO_VECTOR_UNIT -fno-tree-vectorize -fno-tree-slp-vectorize"
LABEL_A="vector paths (SSE2), $simd" LABEL_B="plain C++ (-DJBIG_SIMD=OFF), $plain" \
  "$here/bench/library/paired.sh" "$simd/bench/library/library_bench" "$plain/bench/library/library_bench" "$@"
echo
LABEL_A="vector paths (SSE2), $simd" LABEL_B="plain C++, not vectorized by the compiler, $scalar" \
  "$here/bench/library/paired.sh" "$simd/bench/library/library_bench" "$scalar/bench/library/library_bench" "$@"
