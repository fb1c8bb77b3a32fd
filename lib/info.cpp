// What a stream in memory holds: its header, and the scan of its marker segments
// that every face shares (format/marker_scan.h), which decodes no pixel.
#include <cstddef>
#include <cstring>

#include "decoder/decoder.h"
#include "format/geometry.h"
#include "format/header.h"
#include "format/limits.h"
#include "format/marker_scan.h"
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

// The stream's end as the one marker scan (format/marker_scan.h) finds it.
void scanStream(const uint8_t* bytes, size_t size, jbc_info* info) {
    MarkerScan scan;
    scanMarkers(bytes, size, &scan);
    static const uint32_t endings[] = {JBC_END_COMPLETE, JBC_END_TRAILING, JBC_END_STRIPE,
                                       JBC_END_CUT,      JBC_END_ABORTED,  JBC_END_DAMAGED};
    info->end = endings[int(scan.ending)];
    info->stream_bytes = scan.streamEnd;
    info->height = scan.height;
    info->has_palette = scan.palette ? 1 : 0;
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
