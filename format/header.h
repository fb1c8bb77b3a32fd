// The 20-byte bi-level image header (BIH): field offsets, option bits and the
// rules by which a header is accepted.
#pragma once

#include <cstdint>

#include "format/acceptance.h"

inline constexpr uint32_t BIH_SIZE = 20;

// Byte offsets within the header.
inline constexpr int BIH_DL = 0;
inline constexpr int BIH_D = 1;
inline constexpr int BIH_P = 2;
inline constexpr int BIH_FILL = 3;
inline constexpr int BIH_XD = 4;
inline constexpr int BIH_YD = 8;
inline constexpr int BIH_L0 = 12;
inline constexpr int BIH_MX = 16;
inline constexpr int BIH_MY = 17;
inline constexpr int BIH_ORDER = 18;
inline constexpr int BIH_OPTIONS = 19;

// Order byte.
inline constexpr uint8_t ORDER_HITOLO = 0x08;
inline constexpr uint8_t ORDER_SEQ = 0x04;
inline constexpr uint8_t ORDER_ILEAVE = 0x02;
inline constexpr uint8_t ORDER_SMID = 0x01;

// The bits of the Order byte that mean anything (the others must be 0).
inline constexpr uint8_t ORDER_BITS = ORDER_HITOLO | ORDER_SEQ | ORDER_ILEAVE | ORDER_SMID;  // 0x0F

// Options byte.
inline constexpr uint8_t OPT_LRLTWO = 0x40;
inline constexpr uint8_t OPT_VLENGTH = 0x20;
inline constexpr uint8_t OPT_TPDON = 0x10;
inline constexpr uint8_t OPT_TPBON = 0x08;
inline constexpr uint8_t OPT_DPON = 0x04;
inline constexpr uint8_t OPT_DPPRIV = 0x02;
inline constexpr uint8_t OPT_DPLAST = 0x01;
// The bits of the Options byte that a file may set (bit 7 must be 0).
inline constexpr uint8_t OPTION_BITS = 0x7F;

inline uint32_t readBE32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline void writeBE32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// FLT_SUCCESS, or FLT_ERR_FORMAT at the first acceptance rule the header breaks:
// the toolkit's rules (16-bit sizes, its bit depths) or the format's own.
int32_t validateHeader(const uint8_t header[BIH_SIZE], const AcceptanceRules& rules = MODULE_RULES);

// True when the two last bytes of a file are the marker that closes its last
// stripe (ESC SDNORM or ESC SDRST).
bool isStripeEndMarker(const uint8_t lastTwo[2]);
