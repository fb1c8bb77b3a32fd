// Which vector form the codec's lane code takes, decided once for every file:
// JBIG_SIMD_SSE2 where the target has SSE2 (every x86-64, and the 32-bit build's
// -msse2), unless the build asks for the plain C++ form alone (JBIG_NO_SIMD, which
// CMake's -DJBIG_SIMD=OFF defines). Every vector path has a plain form beside it that
// gives the same results.
#pragma once

#if !defined(JBIG_NO_SIMD) && (defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
#define JBIG_SIMD_SSE2 1
#else
#define JBIG_SIMD_SSE2 0
#endif
