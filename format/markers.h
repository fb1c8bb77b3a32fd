// Marker codes: ESC followed by a code byte.
#pragma once

#include <cstdint>

inline constexpr uint8_t MARKER_ESC = 0xFF;
inline constexpr uint8_t MARKER_STUFF = 0x00;
inline constexpr uint8_t MARKER_SDNORM = 0x02;
inline constexpr uint8_t MARKER_SDRST = 0x03;
inline constexpr uint8_t MARKER_ABORT = 0x04;
inline constexpr uint8_t MARKER_NEWLEN = 0x05;
inline constexpr uint8_t MARKER_ATMOVE = 0x06;
inline constexpr uint8_t MARKER_COMMENT = 0x07;

// Whole lengths of the marker segments, in bytes.
inline constexpr uint8_t NEWLEN_LENGTH = 6;     // ESC NEWLEN YD(4)
inline constexpr uint8_t ATMOVE_LENGTH = 8;     // ESC ATMOVE YAT(4) tX tY
inline constexpr uint8_t COMMENT_HEAD_LENGTH = 6;  // ESC COMMENT LC(4), then LC bytes
// The longest segment head a reader collects before acting on it.
inline constexpr uint8_t MAX_SEGMENT_HEAD_LENGTH = ATMOVE_LENGTH;

// Bytes of a segment's head by its code (a COMMENT's text follows its head); 2 for
// SDNORM, SDRST, ABORT and any code that is no marker.
inline constexpr uint32_t segmentHeadLength(uint8_t code) {
    switch (code) {
        case MARKER_NEWLEN: return NEWLEN_LENGTH;
        case MARKER_ATMOVE: return ATMOVE_LENGTH;
        case MARKER_COMMENT: return COMMENT_HEAD_LENGTH;
        default: return 2;
    }
}
static_assert(NEWLEN_LENGTH <= MAX_SEGMENT_HEAD_LENGTH && COMMENT_HEAD_LENGTH <= MAX_SEGMENT_HEAD_LENGTH);

// The palette segment that this module writes after the header for P <= 8:
// ESC COMMENT, LC (4 bytes), the bitmap's host byte, "JBG", then 2^P entries of 4 bytes.
inline constexpr uint32_t PALETTE_HEAD_LENGTH = 10;
inline constexpr int PALETTE_HEAD_HOSTBYTE = 6;
inline constexpr int PALETTE_HEAD_TAG = 7;

inline bool isPaletteTag(const uint8_t head[PALETTE_HEAD_LENGTH]) {
    return head[PALETTE_HEAD_TAG] == 'J' && head[PALETTE_HEAD_TAG + 1] == 'B' && head[PALETTE_HEAD_TAG + 2] == 'G';
}

// The height a NEWLEN may set: not 0 (no stripe would be left), not above the height so
// far, and only where the header's VLENGTH allows it. The decoder and the library's
// scan of a stream both judge by it.
inline bool isNewlenAccepted(uint32_t value, uint32_t height, bool vlength) {
    return vlength && value != 0 && value <= height;
}

// An ATMOVE's offset tX: within -MX..MX.
inline bool isAtMoveOffsetAccepted(int32_t tx, uint32_t mx) { return tx >= -int32_t(mx) && tx <= int32_t(mx); }
