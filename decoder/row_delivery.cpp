// Row delivery: the planes of each finished row are merged into packed P-bit pixels
// in the state's delivery row and handed to the row sink, one call per row.
#include <cstring>

#include "decoder/decoder.h"
#include "format/geometry.h"

namespace {

// Row r of plane j of the layer being delivered, or null when that memory is missing.
const uint8_t* planeRow(const DecoderState* state, uint32_t j, uint32_t d, uint32_t firstRow, uint32_t i,
                        uint32_t bpl) {
    if (state->D == 0) {
        if (!state->planeStripes || !state->planeStripes[j]) return nullptr;
        const bool whole = state->wholePlanes && j + 1 < state->P;
        const size_t row = whole ? size_t(firstRow) + i + 2 : size_t(i) + 2;
        return state->planeStripes[j] + row * bpl;
    }
    const uint8_t* const* images = state->layerImages[d & 1];
    const uint8_t* image = images ? images[j] : nullptr;
    if (state->keptImages && state->keptImages[j] && d == state->targetLayer) image = state->keptImages[j];
    if (!image) return nullptr;
    return image + (size_t(firstRow) + i) * bpl;
}

}  // namespace

namespace {

// Byte k of spreadBits[v] is pixel k of the plane byte v (bit 7 - k), as 0 or 1;
// built by the compiler only.
struct SpreadTable {
    uint64_t bits[256];
};
consteval SpreadTable makeSpreadTable() {
    SpreadTable t{};
    for (uint32_t v = 0; v < 256; ++v) {
        uint64_t spread = 0;
        for (uint32_t k = 0; k < 8; ++k) spread |= uint64_t((v >> (7 - k)) & 1) << (8 * k);
        t.bits[v] = spread;
    }
    return t;
}
constexpr SpreadTable spreadBits = makeSpreadTable();

// Up to 8 planes: the eight pixels of one byte of every plane row at once.
void mergeFewPlanes(uint32_t P, uint8_t* out, uint32_t outBytes, const uint8_t* const* planeRows, uint32_t rowBytes) {
    uint32_t written = 0;
    uint64_t pending = 0;
    uint32_t pendingBits = 0;
    for (uint32_t b = 0; b < rowBytes; ++b) {
        uint64_t values = 0;  // byte k: the value of pixel k
        for (uint32_t j = 0; j < P; ++j) values |= spreadBits.bits[planeRows[j][b]] << j;
        for (uint32_t k = 0; k < 8; ++k) {
            pending = (pending << P) | ((values >> (8 * k)) & 0xFF);
            pendingBits += P;
            while (pendingBits >= 8) {
                if (written == outBytes) return;
                pendingBits -= 8;
                out[written++] = uint8_t(pending >> pendingBits);
            }
        }
    }
}

}  // namespace

int32_t mergePlanes(uint32_t P, uint8_t* out, uint32_t outBytes, const uint8_t* const* planeRows, uint32_t rowBytes) {
    if (!out || !planeRows) return FLT_ERR_INVALID;
    std::memset(out, 0, outBytes);
    if (P <= 8) {
        mergeFewPlanes(P, out, outBytes, planeRows, rowBytes);
        return FLT_SUCCESS;
    }
    uint32_t written = 0;
    uint64_t pending = 0;  // bits not yet stored, the oldest at the top
    uint32_t pendingBits = 0;
    for (uint32_t b = 0; b < rowBytes; ++b) {
        for (int bit = 7; bit >= 0; --bit) {
            // One source pixel: its bit of plane P - 1 first, down to plane 0.
            for (uint32_t j = P; j-- > 0;) {
                pending = (pending << 1) | ((planeRows[j][b] >> bit) & 1);
                if (++pendingBits == 8) {
                    if (written == outBytes) return FLT_SUCCESS;
                    out[written++] = uint8_t(pending);
                    pending = 0;
                    pendingBits = 0;
                }
            }
        }
    }
    return FLT_SUCCESS;
}

int32_t deliverLines(DecoderState* state, uint32_t rowCount, uint32_t firstRow, uint32_t passFlags) {
    if (rowCount == 0) return FLT_SUCCESS;
    const uint32_t P = state->P;
    if (P == 0) return FLT_ERR_DATA;  // P is 8 bits: never more than MAX_PLANES
    const uint32_t d = currentLayer(state);
    const LayerGeometry layer = layerGeometry(state, d);
    const uint32_t bpl = layer.bpl;
    const uint32_t mergedBytes = P * bpl;
    // The row was sized at setup for every layer with a pass; what lies past this
    // layer's bytes reads as 0.
    uint8_t* row = state->deliveryRow;
    if (!row || mergedBytes > state->deliveryBytes) return FLT_ERR_DATA;
    std::memset(row + mergedBytes, 0, state->deliveryBytes - mergedBytes);

    const uint8_t* planeRows[MAX_PLANES];
    const uint32_t lastRow = layer.height - 1;
    for (uint32_t i = 0; i < rowCount; ++i) {
        for (uint32_t j = 0; j < P; ++j) {
            planeRows[j] = planeRow(state, j, d, firstRow, i, bpl);
            if (!planeRows[j]) return FLT_ERR_DATA;
        }
        if (P > 1) {
            mergePlanes(P, row, mergedBytes, planeRows, bpl);
        } else {
            std::memcpy(row, planeRows[0], bpl);
        }
        const uint32_t y = firstRow + i;
        uint32_t flags = passFlags;
        if (y == 0) flags |= ROW_TOP;
        if (y == lastRow) flags |= ROW_BOTTOM;
        const int32_t answer = state->sink.putRow(state->sink.context, row, flags, y);
        if (answer != 1) break;  // the host wants no more rows of this stripe
    }
    return FLT_SUCCESS;
}

bool deliverRowNow(DecoderState* state, uint8_t* row, uint32_t y) {
    const LayerGeometry layer = layerGeometry(state, 0);
    uint32_t flags = ROW_FIRST_PASS | ROW_FINAL_PASS;
    if (y == 0) flags |= ROW_TOP;
    if (y + 1 == layer.height) flags |= ROW_BOTTOM;
    if (state->sink.putRow(state->sink.context, row, flags, y) != 1) state->sinkStopped = 1;
    // The row becomes the one above the next, whose own place it takes.
    std::memmove(row - 2 * size_t(layer.bpl), row - layer.bpl, 2 * size_t(layer.bpl));
    return state->sinkStopped == 0;
}
