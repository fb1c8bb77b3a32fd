// The limits of the format and of this codec, each written once. The module's
// narrower acceptance and the library's wider one (format/acceptance.h) are
// expressed against these.
#pragma once

#include <cstdint>

// Largest XD, YD and L0 of the toolkit's files: 16-bit quantities on reading, as are
// the bytes per row of a plane and of an interleaved row. The module reads and writes
// no more; a progressive stream keeps to them in the library too.
inline constexpr uint32_t MAX_DIMENSION = 0xFFFF;
// The header's 32-bit fields, reached only by single-layer streams in the library.
inline constexpr uint32_t MAX_DIMENSION_32 = 0xFFFFFFFF;
// A header height of all ones: "not known yet", to be ended by NEWLEN.
inline constexpr uint32_t UNKNOWN_HEIGHT = 0xFFFFFFFF;

inline constexpr uint32_t MAX_LAYERS = 256;  // D is one byte
// The most pixels a decode of untrusted input delivers unless told otherwise: one
// default for every face of the library (C, Python, jbigtool): a 16384 x 16384 page;
// an A4 page at 1200 dpi has 140 million.
inline constexpr uint32_t DEFAULT_MAX_PIXELS = uint32_t(1) << 28;
inline constexpr uint32_t MAX_PLANES = 256;  // P is one byte
// Planes a pixel of the kernel's bitmaps (and the encoder's row splitting) can hold.
inline constexpr uint32_t MAX_PIXEL_BITS = 32;

// The adaptive pixel: MX above 127 is not JBIG. Up to 32 pixels it is read from the
// registers that hold the current row (the row coders' fast paths, and all the
// module takes); farther offsets are read from the row itself, on a slower path.
inline constexpr uint32_t MAX_AT_OFFSET_FORMAT = 127;
inline constexpr uint32_t MAX_AT_OFFSET = 32;
// ATMOVE entries held for one stripe.
inline constexpr int32_t AT_MOVES_MAX = 64;

// Bytes of a private deterministic-prediction table that follows the header when
// DPPRIV is set and DPLAST is clear.
inline constexpr uint32_t PRIVATE_DP_TABLE_BYTES = 1728;
