/*
 * Decides whether the 20 bytes of a header can be accepted, by one of two rule sets chosen through
 * toolkitHeaderRules: the toolkit's 16-bit sizes and fixed depths, or the format's wider limits.
 * The checks run in order and the first broken rule returns FLT_ERR_FORMAT, so later fields are
 * then not looked at. Nothing is stored or changed. A separate test recognises the two bytes that
 * close a stripe.
 */
#include "format/header.h"

#include "abi/result_codes.h"
#include "format/markers.h"

namespace {

// The format's own rules, with 32-bit sizes: what a stream of another encoder may
// hold. Whether this codec can decode it is the decoder's question.
int32_t validateStreamHeader(const uint8_t h[BIH_SIZE]) {
    if (h[BIH_FILL] != 0) return FLT_ERR_FORMAT;
    if (h[BIH_ORDER] & ~ORDER_BITS) return FLT_ERR_FORMAT;
    if (h[BIH_OPTIONS] & ~OPTION_BITS) return FLT_ERR_FORMAT;
    if (readBE32(h + BIH_XD) == 0 || readBE32(h + BIH_YD) == 0 || readBE32(h + BIH_L0) == 0)
        return FLT_ERR_FORMAT;
    if (h[BIH_P] == 0) return FLT_ERR_FORMAT;
    if (h[BIH_D] < h[BIH_DL]) return FLT_ERR_FORMAT;
    if (h[BIH_MX] > MAX_AT_OFFSET_FORMAT) return FLT_ERR_FORMAT;
    if (h[BIH_MY] != 0) return FLT_ERR_FORMAT;
    return FLT_SUCCESS;
}

}  // namespace

int32_t validateHeader(const uint8_t h[BIH_SIZE], const AcceptanceRules& rules) {
    if (!rules.toolkitHeaderRules) return validateStreamHeader(h);
    static const uint8_t ole2Signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    bool ole2 = true;
    for (int i = 0; i < 8; ++i) ole2 = ole2 && h[i] == ole2Signature[i];
    if (ole2) return FLT_ERR_FORMAT;
    if (h[BIH_FILL] != 0) return FLT_ERR_FORMAT;
    // Narrower than ORDER_BITS: only ILEAVE and SMID may be set, so 0x03 passes while SEQ (0x04)
    // or HITOLO (0x08) is refused.
    if (h[BIH_ORDER] & 0xFC) return FLT_ERR_FORMAT;
    if (h[BIH_OPTIONS] & ~OPTION_BITS) return FLT_ERR_FORMAT;
    // The sizes are stored most significant byte first, so two zero top bytes keep each at 65535
    // or below: 00 01 00 00 (65536) is refused.
    if (h[BIH_L0] != 0 || h[BIH_L0 + 1] != 0) return FLT_ERR_FORMAT;
    if (h[BIH_XD] != 0 || h[BIH_XD + 1] != 0) return FLT_ERR_FORMAT;
    if (h[BIH_YD] != 0 || h[BIH_YD + 1] != 0) return FLT_ERR_FORMAT;
    if (readBE32(h + BIH_XD) == 0 || readBE32(h + BIH_YD) == 0 || readBE32(h + BIH_L0) == 0)
        return FLT_ERR_FORMAT;
    const uint8_t P = h[BIH_P];
    if (P == 0) return FLT_ERR_FORMAT;
    if (h[BIH_D] < h[BIH_DL]) return FLT_ERR_FORMAT;
    // Only the second-lowest bytes of L0 and YD are compared.
    if (h[BIH_L0 + 2] > h[BIH_YD + 2]) return FLT_ERR_FORMAT;
    if (P > 8 && P != 12 && P != 16 && P != 24 && P != 32) return FLT_ERR_FORMAT;
    if (h[BIH_MX] > MAX_AT_OFFSET) return FLT_ERR_FORMAT;
    if (h[BIH_MY] != 0) return FLT_ERR_FORMAT;
    return FLT_SUCCESS;
}

bool isStripeEndMarker(const uint8_t lastTwo[2]) {
    return lastTwo[0] == MARKER_ESC && (lastTwo[1] == MARKER_SDNORM || lastTwo[1] == MARKER_SDRST);
}
