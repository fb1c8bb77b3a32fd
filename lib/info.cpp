// What a stream in memory holds: its header, and a scan of its marker segments. An
// ESC byte in coded data is always followed by STUFF, so the segments are found
// without decoding a single pixel.
#include <cstddef>
#include <cstring>

#include "decoder/decoder.h"
#include "format/geometry.h"
#include "format/header.h"
#include "format/limits.h"
#include "format/markers.h"
#include "lib/library.h"

namespace {

void fillFromHeader(const uint8_t* h, jbc_info* info) {
    std::memset(info, 0, sizeof *info);
    info->width = readBE32(h + BIH_XD);
    info->header_height = readBE32(h + BIH_YD);
    info->height = info->header_height;
    info->bits_per_pixel = h[BIH_P];
    info->layers = uint32_t(h[BIH_D]) + 1;
    info->rows_per_stripe = readBE32(h + BIH_L0);
    info->max_at_offset = h[BIH_MX];
    info->order = h[BIH_ORDER];
    info->options = h[BIH_OPTIONS];
}

uint32_t stripesOf(const jbc_info* info) {
    if (info->rows_per_stripe == 0) return 0;
    return stripeCountFor(info->height, info->layers - 1, info->rows_per_stripe);
}

// Whether the decoder would take the header: its setup with no memory to spend stops
// after every check of the header, before anything is allocated.
int32_t decoderVerdict(const uint8_t* header) {
    DecoderState state;
    const RowSink sink{nullptr, nullptr, readBE32(header + BIH_XD), readBE32(header + BIH_YD), 0};
    AcceptanceRules rules = LIBRARY_RULES;
    rules.maxMemory = 0;
    const int32_t result = setupDecoder(&state, header, &sink, 0, rules);
    return result == FLT_ERR_NOMEM ? FLT_SUCCESS : result;
}

// The scan: counts the stripe data entities up to the last one the image needs
// (stripes x layers x planes at the height known then), following NEWLEN.
void scanStream(const uint8_t* bytes, size_t size, jbc_info* info) {
    size_t at = BIH_SIZE;
    if ((info->options & OPT_DPPRIV) != 0 && (info->options & OPT_DPLAST) == 0) at += PRIVATE_DP_TABLE_BYTES;
    const uint64_t perStripe = uint64_t(info->layers) * info->bits_per_pixel;
    uint64_t entities = 0;
    bool first = true;
    int32_t atMoves = 0;  // ATMOVE segments since the last stripe's end
    info->end = JBC_END_CUT;
    // A segment the decoder refuses: the stream is damaged there.
    const auto damaged = [&](size_t at) {
        info->end = JBC_END_DAMAGED;
        info->stream_bytes = at;
    };
    while (at <= size) {
        if (entities >= uint64_t(stripesOf(info)) * perStripe) {
            info->end = at == size ? JBC_END_COMPLETE : JBC_END_TRAILING;
            info->stream_bytes = at;
            return;
        }
        if (at == size) break;
        const void* esc = std::memchr(bytes + at, MARKER_ESC, size - at);
        if (!esc) break;
        at = size_t(static_cast<const uint8_t*>(esc) - bytes);
        if (size - at < 2) break;
        const uint8_t code = bytes[at + 1];
        const size_t start = at;
        at += 2;
        switch (code) {
            case MARKER_STUFF: break;
            case MARKER_SDNORM:
            case MARKER_SDRST:
                ++entities;
                atMoves = 0;
                break;
            case MARKER_ABORT:
                info->end = JBC_END_ABORTED;
                info->stream_bytes = at;
                return;
            case MARKER_NEWLEN:
                if (size - at < 4) {
                    at = size + 1;
                } else {
                    const uint32_t value = readBE32(bytes + at);
                    if (!isNewlenAccepted(value, info->height, (info->options & OPT_VLENGTH) != 0)) return damaged(start);
                    info->height = value;
                    at += 4;
                }
                break;
            case MARKER_ATMOVE:
                if (size - at < 6) {
                    at = size + 1;
                } else {
                    const int32_t tx = int8_t(bytes[at + 4]);
                    if (++atMoves > AT_MOVES_MAX || !isAtMoveOffsetAccepted(tx, info->max_at_offset)) return damaged(start);
                    at += 6;
                }
                break;
            case MARKER_COMMENT: {
                if (size - at < 4) {
                    at = size + 1;
                    break;
                }
                const uint32_t length = readBE32(bytes + at);
                if (first && start == BIH_SIZE && size - at >= 8 && isPaletteTag(bytes + start)) info->has_palette = 1;
                at += 4;
                at = size - at < length ? size + 1 : at + length;
                break;
            }
            default:
                return damaged(start);  // not a marker of the format
        }
        first = false;
        // A stream that stops at the end of a stripe, before the image is complete.
        if (at == size && (code == MARKER_SDNORM || code == MARKER_SDRST)) {
            info->end = JBC_END_STRIPE;
            if (entities >= uint64_t(stripesOf(info)) * perStripe) info->end = JBC_END_COMPLETE;
            info->stream_bytes = at;
            info->stripes = stripesOf(info);
            return;
        }
    }
    info->stream_bytes = size;
}

int infoOf(const void* data, size_t size, jbc_info* info) {
    std::memset(info, 0, sizeof *info);
    if (size < BIH_SIZE) {
        info->end = JBC_END_CUT;
        return JBC_ERR_TRUNCATED;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    fillFromHeader(bytes, info);
    if (validateHeader(bytes, LIBRARY_RULES) != FLT_SUCCESS) return JBC_ERR_FORMAT;
    scanStream(bytes, size, info);
    info->stripes = stripesOf(info);
    const int32_t verdict = decoderVerdict(bytes);
    if (verdict != FLT_SUCCESS) return resultOf(verdict);
    return info->end == JBC_END_DAMAGED ? JBC_ERR_DATA : JBC_OK;
}

}  // namespace

extern "C" {

int jbc_get_info(const void* data, size_t size, jbc_info* info) {
    if (!info || (!data && size != 0)) return JBC_ERR_ARGUMENT;
    jbc_info full;
    const int result = infoOf(data, size, &full);
    const int put = putInfo(full, info);
    return put != JBC_OK ? put : result;
}

int jbc_layer_size(const jbc_info* info, uint32_t layer, uint32_t* width, uint32_t* height) {
    if (!info || !width || !height || info->struct_size < offsetof(jbc_info, layers) + sizeof info->layers ||
        info->layers == 0 || layer >= info->layers)
        return JBC_ERR_ARGUMENT;
    const uint32_t halvings = info->layers - 1 - layer;
    *width = ceilShift(info->width, halvings);
    *height = ceilShift(info->height, halvings);
    return JBC_OK;
}

}  // extern "C"
