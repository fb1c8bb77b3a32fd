// Setting up the DecoderState from the header and the row sink, and releasing it.
#include <cstring>

#include "decoder/decoder.h"
#include "format/geometry.h"
#include "format/header.h"
#include "kernel/kernel.h"
#include "tables/deterministic_prediction_table.h"

namespace {

// A block of size bytes (computed in 64 bits by the caller); null when it is too
// large for the kernel or the kernel has no memory.
void* allocBlock(uint64_t size) {
    if (size > UINT32_MAX) return nullptr;
    return krnAlloc(uint32_t(size));
}

// An array of count null pointers.
template <typename T>
T** allocPointers(uint32_t count) {
    T** array = static_cast<T**>(allocBlock(uint64_t(count) * sizeof(T*)));
    if (array) {
        for (uint32_t i = 0; i < count; ++i) array[i] = nullptr;
    }
    return array;
}

template <typename T>
void releaseBlock(T*& block) {
    if (block) {
        krnFree(block);
        block = nullptr;
    }
}

// Checks of the header values that the decoder cannot use; nothing is allocated yet.
int32_t checkDecodable(const DecoderState* state, uint32_t flags) {
    if (state->MX > 127) return FLT_ERR_FORMAT;
    if (state->MX > 32 || state->MY != 0) return FLT_ERR_UNSUPPORTED;
    const uint8_t orderIndex = state->order & 7;
    if (orderIndex == 1 || orderIndex == 7) return FLT_ERR_FORMAT;
    if (state->DL != state->D && (state->order & (ORDER_HITOLO | ORDER_SEQ)) != 0) return FLT_ERR_UNSUPPORTED;
    if (state->D > 0) {
        // A lowest layer above 0 would be decoded against a layer the file does not hold.
        if (state->DL > 0) return FLT_ERR_UNSUPPORTED;
        // This module's deterministic-prediction table is not the standard's default
        // one, and a private table is never read: such layers would decode wrongly.
        if ((state->options & OPT_DPPRIV) != 0) return FLT_ERR_UNSUPPORTED;
        if ((state->options & OPT_DPON) != 0 && (flags & DECODE_OWN_DP_TABLE) == 0) return FLT_ERR_UNSUPPORTED;
    }
    return FLT_SUCCESS;
}

void chooseTargetLayer(DecoderState* state, int32_t requestedPasses) {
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
    if (requestedPasses < 0 || requestedPasses > target) {
        state->passesLeft = target;
    } else if (requestedPasses == 0) {
        state->passesLeft = 0;
    } else {
        state->passesLeft = requestedPasses - 1;
    }
    state->passesWanted = uint32_t(state->passesLeft);
}

// Whether the planes but the last keep a copy of the target layer: with the plane loop
// outermost their higher layers overwrite it before the last plane's stripe ends.
bool keepsTargetImages(const DecoderState* state) {
    const bool planeOutermost = StripeOrderTable[state->order & 7][LOOP_PLANE] == 0;
    return planeOutermost && state->P > 1 && state->targetLayer + 1 < state->D;
}

// The highest layer decoded. With the layer loop outermost decoding never goes past
// targetLayer, so a preview needs only the memory of its own size.
uint32_t highestDecodedLayer(const DecoderState* state) {
    const bool layerOutermost = StripeOrderTable[state->order & 7][LOOP_LAYER] == 0;
    return layerOutermost ? state->targetLayer : state->D;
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
        const uint64_t rows = whole ? uint64_t(state->stripeCount) * state->L0 + 2 : uint64_t(state->L0) + 2;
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

// The line memory of plane p (per-plane arrays already allocated).
int32_t allocPlaneMemory(DecoderState* state, uint32_t p) {
    const uint32_t layers = uint32_t(state->D - state->DL) + 1;
    state->coders[p] = static_cast<ArithDecoder*>(allocBlock(uint64_t(layers) * sizeof(ArithDecoder)));
    if (!state->coders[p]) return FLT_ERR_NOMEM;
    for (uint32_t i = 0; i < layers; ++i) state->coders[p][i].contexts = nullptr;
    state->atX[p] = static_cast<int32_t*>(allocBlock(uint64_t(layers) * sizeof(int32_t)));
    if (!state->atX[p]) return FLT_ERR_NOMEM;
    state->resetSeen[p] = static_cast<uint8_t*>(allocBlock(layers));
    if (!state->resetSeen[p]) return FLT_ERR_NOMEM;
    state->lntp[p] = static_cast<uint8_t*>(allocBlock(layers));
    if (!state->lntp[p]) return FLT_ERR_NOMEM;
    for (uint32_t i = 0; i < layers; ++i) {
        state->atX[p][i] = 0;
        state->resetSeen[p][i] = 0;
        state->lntp[p][i] = 1;
    }

    uint64_t sizes[PLANE_IMAGES];
    planeImageSizes(state, p, sizes);
    if (state->D == 0) {
        // Not cleared: every row is written before it is read (the rows above the
        // first stripe, and after an SDRST, count as 0 without being looked at), so
        // a huge header costs no time before its allocation fails.
        state->planeStripes[p] = static_cast<uint8_t*>(allocBlock(sizes[0]));
        if (!state->planeStripes[p]) return FLT_ERR_NOMEM;
        return FLT_SUCCESS;
    }
    const uint32_t top = highestDecodedLayer(state) & 1;
    state->layerImages[top][p] = static_cast<uint8_t*>(allocBlock(sizes[0]));
    if (!state->layerImages[top][p]) return FLT_ERR_NOMEM;
    state->layerImages[top ^ 1][p] = static_cast<uint8_t*>(allocBlock(sizes[1]));
    if (!state->layerImages[top ^ 1][p]) return FLT_ERR_NOMEM;
    if (sizes[2] != 0) {
        state->keptImages[p] = static_cast<uint8_t*>(allocBlock(sizes[2]));
        if (!state->keptImages[p]) return FLT_ERR_NOMEM;
    }
    return FLT_SUCCESS;
}

// The bytes the decoder will ask for (block headers aside), from the header alone.
uint64_t memoryNeeded(const DecoderState* state) {
    const uint64_t layers = uint64_t(state->D - state->DL) + 1;
    const uint64_t perLayer = sizeof(ArithDecoder) + sizeof(int32_t) + 2 + ARITH_CONTEXTS;
    uint64_t total = uint64_t(state->P) * (layers * perLayer + 8 * sizeof(void*));
    for (uint32_t p = 0; p < state->P; ++p) {
        uint64_t sizes[PLANE_IMAGES];
        planeImageSizes(state, p, sizes);
        total += sizes[0] + sizes[1] + sizes[2];
    }
    return total;
}

int32_t allocateMemory(DecoderState* state) {
    // More than a 32-bit process can address is refused before anything is taken, so
    // that a huge header fails at once.
    if (memoryNeeded(state) > UINT32_MAX) return FLT_ERR_NOMEM;
    const uint32_t P = state->P;
    state->coders = allocPointers<ArithDecoder>(P);
    if (!state->coders) return FLT_ERR_NOMEM;
    state->atX = allocPointers<int32_t>(P);
    if (!state->atX) return FLT_ERR_NOMEM;
    state->resetSeen = allocPointers<uint8_t>(P);
    if (!state->resetSeen) return FLT_ERR_NOMEM;
    state->lntp = allocPointers<uint8_t>(P);
    if (!state->lntp) return FLT_ERR_NOMEM;
    if (state->D == 0) {
        state->planeStripes = allocPointers<uint8_t>(P);
        if (!state->planeStripes) return FLT_ERR_NOMEM;
    } else {
        state->layerImages[0] = allocPointers<uint8_t>(P);
        if (!state->layerImages[0]) return FLT_ERR_NOMEM;
        state->layerImages[1] = allocPointers<uint8_t>(P);
        if (!state->layerImages[1]) return FLT_ERR_NOMEM;
        if (keepsTargetImages(state)) {
            state->keptImages = allocPointers<uint8_t>(P);
            if (!state->keptImages) return FLT_ERR_NOMEM;
        }
    }

    for (uint32_t p = 0; p < P; ++p) {
        const int32_t result = allocPlaneMemory(state, p);
        if (result != FLT_SUCCESS) return result;
    }

    const uint32_t layers = uint32_t(state->D - state->DL) + 1;
    for (uint32_t p = 0; p < P; ++p) {
        for (uint32_t i = 0; i < layers; ++i) {
            ArithDecoder* coder = &state->coders[p][i];
            coder->contexts = static_cast<uint8_t*>(krnAlloc(ARITH_CONTEXTS));
            if (!coder->contexts) return FLT_ERR_NOMEM;
            coder->keepContexts = 0;
            reinitArithDecoder(coder);
            coder->next = nullptr;
            coder->end = nullptr;
        }
    }
    return FLT_SUCCESS;
}

}  // namespace

int32_t setupDecoder(DecoderState* state, const uint8_t* header, const RowSink* sink, uint32_t flags) {
    std::memset(state, 0, sizeof(DecoderState));
    state->targetLayer = NO_TARGET_LAYER;
    state->ownDpTable = (flags & DECODE_OWN_DP_TABLE) != 0 ? 1 : 0;

    state->sink = *sink;

    state->DL = header[BIH_DL];
    state->D = header[BIH_D];
    state->stripeDecoder = state->D == 0 ? decodeStripeSingle : decodeStripeProgressive;
    state->P = header[BIH_P];
    state->XD = readBE32(header + BIH_XD);
    state->YD = readBE32(header + BIH_YD);
    if (state->D > 0) chooseTargetLayer(state, sink->requestedPasses);

    state->L0 = readBE32(header + BIH_L0);
    state->MX = header[BIH_MX];
    state->MY = header[BIH_MY];
    state->order = header[BIH_ORDER];
    state->options = header[BIH_OPTIONS];
    const int32_t check = checkDecodable(state, flags);
    if (check != FLT_SUCCESS) return check;
    // The header rules keep these within 16 bits; the loops below rely on it.
    if (state->P == 0 || state->XD == 0 || state->YD == 0 || state->L0 == 0 || state->XD > 0xFFFF ||
        state->YD > 0xFFFF || state->L0 > 0xFFFF) {
        return FLT_ERR_FORMAT;
    }

    state->stripeCount = stripeCountFor(state->YD, state->D, state->L0);

    const int8_t* nesting = StripeOrderTable[state->order & 7];
    state->counters[nesting[LOOP_STRIPE]] = 0;
    state->counters[nesting[LOOP_LAYER]] = state->DL;
    state->counters[nesting[LOOP_PLANE]] = 0;

    state->wholePlanes = (state->D == 0 && state->P > 1 && nesting[LOOP_PLANE] != 2) ? 1 : 0;

    const int32_t result = allocateMemory(state);
    if (result != FLT_SUCCESS) {
        freeDecoder(state);
        return result;
    }

    if (state->DL == 0 || ((state->options & OPT_DPON) != 0 && (state->options & OPT_DPPRIV) == 0)) {
        state->dpTable = DeterministicPredictionTable;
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
    const uint32_t P = state->P;
    const uint32_t layers = uint32_t(state->D - state->DL) + 1;
    for (uint32_t p = 0; p < P; ++p) {
        if (state->coders && state->coders[p]) {
            for (uint32_t i = 0; i < layers; ++i) releaseBlock(state->coders[p][i].contexts);
            releaseBlock(state->coders[p]);
        }
        if (state->atX) releaseBlock(state->atX[p]);
        if (state->resetSeen) releaseBlock(state->resetSeen[p]);
        if (state->lntp) releaseBlock(state->lntp[p]);
        if (state->planeStripes) releaseBlock(state->planeStripes[p]);
        if (state->layerImages[0]) releaseBlock(state->layerImages[0][p]);
        if (state->layerImages[1]) releaseBlock(state->layerImages[1][p]);
        if (state->keptImages) releaseBlock(state->keptImages[p]);
    }
    releaseBlock(state->coders);
    releaseBlock(state->atX);
    releaseBlock(state->resetSeen);
    releaseBlock(state->lntp);
    releaseBlock(state->planeStripes);
    releaseBlock(state->layerImages[0]);
    releaseBlock(state->layerImages[1]);
    releaseBlock(state->keptImages);
}
