// Which form the codec's lane code takes, decided once for every file:
// JBIG_SIMD_SSE2 where the target has SSE2 (every x86-64, and the 32-bit build's
// -msse2), unless the build asks for the plain C++ forms alone (JBIG_NO_SIMD, which
// CMake's -DJBIG_SIMD=OFF defines). Every vector path has plain forms beside it that
// give the same results.
// JBIG_VECTOR_UNIT: the target has a vector unit that the compiler uses for plain loops
// of its own accord (GCC from 12 and clang at -O2): NEON on aarch64, SSE2, AltiVec/VSX,
// s390x's vector facility (z13 on), RISC-V V. There plain code over eight lanes runs
// about as fast as SSE2 does; elsewhere (armhf, s390x before z13) working each lane
// out on its own is about twice as fast (bench/plain_speed.sh).
#pragma once

#if !defined(JBIG_NO_SIMD) && (defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
#define JBIG_SIMD_SSE2 1
#else
#define JBIG_SIMD_SSE2 0
#endif

// (JBIG_NO_VECTOR_UNIT: as if there were none, for bench/plain_speed.sh's figure.)
#if !defined(JBIG_NO_VECTOR_UNIT) && (defined(__SSE2__) || defined(_M_X64) || defined(__ARM_NEON) || \
                                      defined(__ALTIVEC__) || defined(__VX__) || defined(__riscv_vector))
#define JBIG_VECTOR_UNIT 1
#else
#define JBIG_VECTOR_UNIT 0
#endif
