// Setting up the DecoderState from the header and the row sink, and releasing it.
#include <cstring>

#include "decoder/decoder.h"
#include "format/geometry.h"
#include "format/header.h"

namespace {

// Checks of the header values that the decoder cannot use; nothing is allocated yet.
// DL is the header's lowest layer: only 0 gets past these checks.
int32_t checkDecodable(const DecoderState* state, uint8_t DL, uint32_t flags, const AcceptanceRules& rules) {
    if (state->MX > MAX_AT_OFFSET_FORMAT) return FLT_ERR_FORMAT;
    if (state->MX > rules.maxAtOffset || state->MY != 0) return FLT_ERR_UNSUPPORTED;
    // Samples wider than 32 bits have no form to be delivered in (the module's header
    // rules never let such a depth through).
    if (!rules.toolkitHeaderRules && state->P > MAX_PIXEL_BITS) return FLT_ERR_UNSUPPORTED;
    if (!isStripeOrderAllowed(state->order)) return FLT_ERR_FORMAT;
    if (DL != state->D && (state->order & (ORDER_HITOLO | ORDER_SEQ)) != 0) return FLT_ERR_UNSUPPORTED;
    // A header that passed validateHeader never has DL above D.
    if (DL > state->D) return FLT_ERR_FORMAT;
    if (state->D > 0) {
        // A lowest layer above 0 would be decoded against a layer the file does not hold.
        if (DL > 0) return FLT_ERR_UNSUPPORTED;
        // This module's deterministic-prediction table is not the standard's default
        // one, and a private table is never read: such layers would decode wrongly.
        if ((state->options & OPT_DPPRIV) != 0) return FLT_ERR_UNSUPPORTED;
        if ((state->options & OPT_DPON) != 0 && (flags & DECODE_OWN_DP_TABLE) == 0) return FLT_ERR_UNSUPPORTED;
    }
    return FLT_SUCCESS;
}

// The layer delivered as the final picture, and how many passes come before it.
uint32_t chooseTargetLayer(DecoderState* state, int32_t requestedPasses) {
    int32_t n = reductionsForSize(state->YD, state->sink.bitmapHeight);
    // A bitmap far taller than the file asks for no reduction at all.
    if (n < 0) n = 0;
    if (n > state->D) n = state->D;
    // A bitmap of exactly the size of one of the file's layers, as the dimension
    // request lists them, gets that layer: for small odd sizes the height rule alone
    // picks the next larger layer, which does not fit, and nothing would be delivered.
    for (uint32_t k = 0; k <= state->D; ++k) {
        if (ceilShift(state->XD, k) == state->sink.bitmapWidth && ceilShift(state->YD, k) == state->sink.bitmapHeight) {
            n = int32_t(k);
            break;
        }
    }
    state->targetLayer = uint8_t(state->D - n);
    const int32_t target = state->targetLayer;
    if (requestedPasses < 0 || requestedPasses > target) return uint32_t(target);
    if (requestedPasses == 0) return 0;
    return uint32_t(requestedPasses - 1);
}

// The pass plan: which layer is delivered with which flags. Layers 0 .. passes - 1
// are shown before the final picture, each as a first pass when it starts the
// picture afresh. With the plane loop outermost and several planes, the other planes
// no longer hold a layer below D - 1 when the last plane's stripe of it ends, so only
// D - 1 can still be shown there, and every pass shown starts the picture afresh.
void planPasses(DecoderState* state, uint32_t passes) {
    for (uint32_t d = 0; d < MAX_LAYERS; ++d) state->passFlags[d] = NO_PASS;
    if (state->D == 0) {
        state->passFlags[0] = ROW_FIRST_PASS | ROW_FINAL_PASS;
        return;
    }
    const uint32_t target = state->targetLayer;
    const bool planesApart = isOutermost(state, LOOP_PLANE) && state->P > 1;
    bool shownBefore = false;
    for (uint32_t d = 0; d < target; ++d) {
        const bool formed = !planesApart || d + 1 >= state->D;
        if (d < passes && formed) {
            state->passFlags[d] = (d == 0 || planesApart) ? ROW_FIRST_PASS : 0;
            shownBefore = true;
        }
    }
    state->passFlags[target] = shownBefore ? ROW_FINAL_PASS : ROW_FIRST_PASS | ROW_FINAL_PASS;
}

// Whether the planes but the last keep a copy of the target layer: with the plane loop
// outermost their higher layers overwrite it before the last plane's stripe ends.
bool keepsTargetImages(const DecoderState* state) {
    return isOutermost(state, LOOP_PLANE) && state->P > 1 && state->targetLayer + 1 < state->D;
}

// The highest layer decoded. With the layer loop outermost decoding never goes past
// targetLayer, so a preview needs only the memory of its own size.
uint32_t highestDecodedLayer(const DecoderState* state) {
    return isOutermost(state, LOOP_LAYER) ? state->targetLayer : state->D;
}

// The image blocks of plane p. One layer: the stripe's rows and the two above it, or
// the whole plane when the planes of a stripe come one after another. Several layers:
// the highest layer decoded (it and every layer of its parity), the layer below it
// (every layer of the other parity), and for all planes but the last, when Order 0
// lets higher layers overwrite it, a copy of the target layer (else 0).
inline constexpr uint32_t PLANE_IMAGES = 3;
void planeImageSizes(const DecoderState* state, uint32_t p, uint64_t sizes[PLANE_IMAGES]) {
    sizes[0] = sizes[1] = sizes[2] = 0;
    if (state->D == 0) {
        const uint64_t bpl = bytesPerRow(state->XD);
        const bool whole = state->wholePlanes && p + 1 < state->P;
        uint64_t rows = whole ? uint64_t(state->stripeCount) * state->L0 + 2 : uint64_t(state->L0) + 2;
        if (state->rowByRow) rows = 3;
        sizes[0] = rows * bpl;
        return;
    }
    const LayerGeometry upper = layerGeometry(state, highestDecodedLayer(state));
    sizes[0] = uint64_t(upper.bpl) * upper.height;
    sizes[1] = uint64_t(bytesPerRow(ceilShift(upper.width, 1))) * ceilShift(upper.height, 1);
    if (keepsTargetImages(state) && p + 1 < state->P) {
        const LayerGeometry target = layerGeometry(state, state->targetLayer);
        sizes[2] = uint64_t(target.bpl) * target.height;
    }
}

// The line memory of plane p (the per-plane pointer tables already allocated).
int32_t allocPlaneMemory(DecoderState* state, uint32_t p) {
    uint64_t sizes[PLANE_IMAGES];
    planeImageSizes(state, p, sizes);
    if (state->D == 0) {
        // Not cleared: every row is written before it is read (the rows above the
        // first stripe, and after an SDRST, count as 0 without being looked at), so
        // a huge header costs no time before its allocation fails.
        state->planeStripes[p] = allocRecords<uint8_t>(&state->memory, sizes[0]);
        if (!state->planeStripes[p]) return FLT_ERR_NOMEM;
        return FLT_SUCCESS;
    }
    const uint32_t top = highestDecodedLayer(state) & 1;
    state->layerImages[top][p] = allocRecords<uint8_t>(&state->memory, sizes[0]);
    if (!state->layerImages[top][p]) return FLT_ERR_NOMEM;
    state->layerImages[top ^ 1][p] = allocRecords<uint8_t>(&state->memory, sizes[1]);
    if (!state->layerImages[top ^ 1][p]) return FLT_ERR_NOMEM;
    if (sizes[2] != 0) {
        state->keptImages[p] = allocRecords<uint8_t>(&state->memory, sizes[2]);
        if (!state->keptImages[p]) return FLT_ERR_NOMEM;
    }
    return FLT_SUCCESS;
}

// The bytes the decoder will ask for (block headers aside), from the header alone.
// The merged row that every delivery uses: wide enough for a row of the bitmap, and
// for a whole row of every layer delivered when it is wider than the bitmap, so that
// no row is ever cut or copied past it.
uint64_t deliveryRowBytes(const DecoderState* state) {
    uint64_t bytes = uint64_t(state->P) * bytesPerRow(state->sink.bitmapWidth);
    for (uint32_t d = 0; d <= state->D; ++d) {
        if (state->passFlags[d] == NO_PASS) continue;
        const uint64_t layerBytes = uint64_t(state->P) * layerGeometry(state, d).bpl;
        if (layerBytes > bytes) bytes = layerBytes;
    }
    return bytes;
}

// The per-plane pointer tables: the stripe buffers (one layer), or the images of
// even and odd layers and, when kept, the copies of the target layer.
uint32_t planeTables(const DecoderState* state) {
    if (state->D == 0) return 1;
    return keepsTargetImages(state) ? 3 : 2;
}

// Every block allocateMemory takes, summed.
uint64_t memoryNeeded(const DecoderState* state) {
    const uint64_t records = uint64_t(state->P) * (uint64_t(state->D) + 1);
    uint64_t total = records * (sizeof(LayerState) + ARITH_CONTEXTS);
    total += uint64_t(state->P) * planeTables(state) * sizeof(void*);
    for (uint32_t p = 0; p < state->P; ++p) {
        uint64_t sizes[PLANE_IMAGES];
        planeImageSizes(state, p, sizes);
        total += sizes[0] + sizes[1] + sizes[2];
    }
    return total + deliveryRowBytes(state);
}

int32_t allocateMemory(DecoderState* state, const AcceptanceRules& rules) {
    // More than the face allows (for the module: more than a 32-bit process can
    // address) is refused before anything is taken, so that a huge header fails at once.
    state->memoryNeeded = memoryNeeded(state);
    if (state->memoryNeeded > rules.maxMemory) return FLT_ERR_NOMEM;
    const uint32_t P = state->P;
    const uint64_t records = uint64_t(P) * (uint64_t(state->D) + 1);
    state->layers = allocRecords<LayerState>(&state->memory, records);
    if (!state->layers) return FLT_ERR_NOMEM;
    for (uint64_t i = 0; i < records; ++i) {
        state->layers[i] = LayerState{};
        state->layers[i].lntp = 1;
    }
    if (state->D == 0) {
        state->planeStripes = allocPointers<uint8_t>(&state->memory, P);
        if (!state->planeStripes) return FLT_ERR_NOMEM;
    } else {
        state->layerImages[0] = allocPointers<uint8_t>(&state->memory, P);
        if (!state->layerImages[0]) return FLT_ERR_NOMEM;
        state->layerImages[1] = allocPointers<uint8_t>(&state->memory, P);
        if (!state->layerImages[1]) return FLT_ERR_NOMEM;
        if (keepsTargetImages(state)) {
            state->keptImages = allocPointers<uint8_t>(&state->memory, P);
            if (!state->keptImages) return FLT_ERR_NOMEM;
        }
    }

    for (uint32_t p = 0; p < P; ++p) {
        FLT_TRY(allocPlaneMemory(state, p));
    }

    // The state bytes last (clearing them takes time), once the images are had.
    state->contexts = allocRecords<uint8_t>(&state->memory, records * ARITH_CONTEXTS);
    if (!state->contexts) return FLT_ERR_NOMEM;
    for (uint64_t i = 0; i < records; ++i) {
        ArithDecoder* coder = &state->layers[i].coder;
        coder->contexts = state->contexts + i * ARITH_CONTEXTS;
        coder->keepContexts = 0;
        reinitArithDecoder(coder);
        coder->next = nullptr;
        coder->end = nullptr;
    }

    const uint64_t rowBytes = deliveryRowBytes(state);
    state->deliveryRow = allocRecords<uint8_t>(&state->memory, rowBytes);
    if (!state->deliveryRow) return FLT_ERR_NOMEM;
    state->deliveryBytes = uint32_t(rowBytes);
    std::memset(state->deliveryRow, 0, size_t(rowBytes));
    return FLT_SUCCESS;
}

}  // namespace

int32_t setupDecoder(DecoderState* state, const uint8_t* header, const RowSink* sink, uint32_t flags,
                     const AcceptanceRules& rules, const CodecMemory* memory) {
    std::memset(state, 0, sizeof(DecoderState));
    state->memory = memory ? *memory : defaultCodecMemory();
    state->targetLayer = NO_TARGET_LAYER;
    state->sink = *sink;

    state->D = header[BIH_D];
    // A header whose MX lets the adaptive pixel move beyond the registers needs the far
    // stripe decoders, which a face that takes such headers installs after this setup
    // (useFarStripeDecoders), so that a face that never does (the module) has none of them.
    state->stripeDecoder = state->D == 0 ? decodeStripeSingle : decodeStripeProgressive;
    state->P = header[BIH_P];
    state->XD = readBE32(header + BIH_XD);
    state->YD = readBE32(header + BIH_YD);
    const uint32_t passes = state->D > 0 ? chooseTargetLayer(state, sink->requestedPasses) : 0;

    state->L0 = readBE32(header + BIH_L0);
    state->MX = header[BIH_MX];
    state->MY = header[BIH_MY];
    state->order = header[BIH_ORDER];
    state->options = header[BIH_OPTIONS];
    FLT_TRY(checkDecodable(state, header[BIH_DL], flags, rules));
    // Layers are worked out in 16-bit sizes (stripes of L0 * 2^d rows); a single layer
    // may have 32-bit ones where the face takes them.
    const uint32_t largest = state->D == 0 ? rules.maxSingleLayerDimension : MAX_DIMENSION;
    if (state->P == 0 || state->XD == 0 || state->YD == 0 || state->L0 == 0) return FLT_ERR_FORMAT;
    if (state->XD > largest || state->YD > largest || state->L0 > largest) {
        return rules.toolkitHeaderRules ? FLT_ERR_FORMAT : FLT_ERR_UNSUPPORTED;
    }
    state->rowByRow = rules.rowByRow && state->D == 0 && state->P == 1 ? 1 : 0;
    state->codedBytesAfterLastRow = rules.codedBytesAfterLastRow ? 1 : 0;
    state->segmentsAfterImage = rules.segmentsAfterImage ? 1 : 0;

    state->stripeCount = stripeCountFor(state->YD, state->D, state->L0);
    const int8_t* nesting = stripeLoopsOf(state->order);
    for (int loop = 0; loop < 3; ++loop) state->nesting[loop] = uint8_t(nesting[loop]);
    state->counters[0] = state->counters[1] = state->counters[2] = 0;
    state->wholePlanes = (state->D == 0 && state->P > 1 && nesting[LOOP_PLANE] != 2) ? 1 : 0;
    planPasses(state, passes);

    const int32_t result = allocateMemory(state, rules);
    if (result != FLT_SUCCESS) {
        freeDecoder(state);
        return result;
    }

    state->lineStart = 1;
    state->commentSkip = 0;
    state->column = 0;
    state->stripeLine = 0;
    state->atMoveCount = 0;
    // A single-layer file never uses deterministic prediction: its private table, if
    // the header announces one right after it, is skipped rather than decoded as data.
    if (state->D == 0 && (state->options & OPT_DPPRIV) != 0 && (state->options & OPT_DPLAST) == 0) {
        state->commentSkip = PRIVATE_DP_TABLE_BYTES;
    }
    return FLT_SUCCESS;
}

void freeDecoder(DecoderState* state) {
    for (uint32_t p = 0; p < state->P; ++p) {
        if (state->planeStripes) releaseBlock(&state->memory, state->planeStripes[p]);
        if (state->layerImages[0]) releaseBlock(&state->memory, state->layerImages[0][p]);
        if (state->layerImages[1]) releaseBlock(&state->memory, state->layerImages[1][p]);
        if (state->keptImages) releaseBlock(&state->memory, state->keptImages[p]);
    }
    releaseBlock(&state->memory, state->layers);
    releaseBlock(&state->memory, state->contexts);
    releaseBlock(&state->memory, state->planeStripes);
    releaseBlock(&state->memory, state->layerImages[0]);
    releaseBlock(&state->memory, state->layerImages[1]);
    releaseBlock(&state->memory, state->keptImages);
    releaseBlock(&state->memory, state->deliveryRow);
}
