// What a face accepts: the module keeps the toolkit's limits and refusals; the
// library also takes fax and printer streams (single-layer streams with 32-bit
// sizes, a height not known until NEWLEN, one stripe per page) and delivers their
// rows one at a time, and every stream another encoder may write (the adaptive pixel
// moved up to 127 pixels, coded bytes left after a stripe's last row, COMMENT and
// NEWLEN segments after the last stripe). Every difference between the two faces is
// a field here.
#pragma once

#include <cstdint>

#include "format/limits.h"

struct AcceptanceRules {
    // Largest XD, YD and L0 of a single-layer stream (a progressive one keeps to
    // MAX_DIMENSION), and whether the toolkit's own 16-bit header rules apply.
    uint32_t maxSingleLayerDimension;
    bool toolkitHeaderRules;
    // A header height of UNKNOWN_HEIGHT with VLENGTH set is taken as "not known yet".
    bool unknownHeight;
    // A single-layer, one-plane stream hands out each row as soon as it is complete
    // and holds three rows instead of a stripe.
    bool rowByRow;
    // Most working memory a decode may take (the blocks of its setup).
    uint64_t maxMemory;
    // Largest MX of the header (and so the farthest an ATMOVE may move the pixel).
    uint32_t maxAtOffset;
    // Coded bytes between a stripe's last row and its end marker (an encoder's flush
    // left in place) are passed over; otherwise they are a data error.
    bool codedBytesAfterLastRow;
    // After the last stripe the stream goes on with COMMENT and NEWLEN segments
    // (feedDecoder keeps taking them once the image is complete); otherwise the
    // stream ends with the last stripe.
    bool segmentsAfterImage;
};

inline constexpr AcceptanceRules MODULE_RULES{MAX_DIMENSION, true, false, false, UINT32_MAX, MAX_AT_OFFSET, false, false};
inline constexpr AcceptanceRules LIBRARY_RULES{
    MAX_DIMENSION_32, false, true, true, uint64_t(1) << 30, MAX_AT_OFFSET_FORMAT, true, true};
