#include "encoder/encode_image.h"

#include <cstring>

#include "encoder/encoder_setup.h"
#include "encoder/resolution_reduction.h"
#include "encoder/stripe_differential.h"
#include "encoder/stripe_lowest.h"
#include "format/geometry.h"
#include "kernel/kernel_alloc.h"

namespace {

// What one run of the driver holds besides the state.
struct Driver {
    EncoderState* state;
    const RowSource* source;
    uint32_t rowBytes;       // bytes of one full-size plane row
    uint32_t packedBytes;    // bytes of one packed row as the kernel delivers it
    uint8_t* interleaved;    // one packed row, when P > 1
    uint8_t** layerA;        // per plane: layer topLayer - 1, later every layer an odd number below
    uint8_t** layerB;        // per plane: layer topLayer - 2, later every layer an even number below
    int32_t* layerStart;     // file position of each coded layer's first entity
    uint8_t* zeroRow;        // an all-zero row above the first rows of the image
    uint8_t* transfer;       // the moves' buffer
};

constexpr uint32_t TRANSFER_SIZE = 1024;

void releasePlanes(uint8_t**& planes, uint32_t P) {
    if (!planes) return;
    for (uint32_t p = 0; p < P; ++p) releaseBlock(planes[p]);
    releaseBlock(planes);
}

void releaseDriver(Driver& driver) {
    const uint32_t P = driver.state->P;
    releaseBlock(driver.interleaved);
    releasePlanes(driver.layerA, P);
    releasePlanes(driver.layerB, P);
    releaseBlock(driver.layerStart);
    releaseBlock(driver.zeroRow);
    releaseBlock(driver.transfer);
}

// The buffers that hold layer d (below the full-size layer) whole.
uint8_t** holderOf(const Driver& driver, uint32_t d) {
    return ((driver.state->topLayer - d) & 1) ? driver.layerA : driver.layerB;
}

// Fetches one image row from the row source into dest (rowLength bytes).
int32_t fetchRow(Driver& driver, uint32_t y, uint8_t* dest, uint32_t rowLength, bool invert) {
    const uint8_t* source = nullptr;
    uint32_t available = 0;
    const int32_t got = driver.source->getRow(driver.source->context, y, &source, &available);
    if (got != 1) return got;
    const uint32_t m = available < rowLength ? available : rowLength;
    if (invert) {
        for (uint32_t i = 0; i < m; ++i) dest[i] = uint8_t(~source[i]);
    } else {
        std::memcpy(dest, source, m);
    }
    // Bytes the kernel did not deliver are taken as 0.
    std::memset(dest + m, 0, rowLength - m);
    return FLT_SUCCESS;
}

// Fetches the rows of full-size stripe s into the planes' stripe buffers (the two
// rows above the stripe first, when there are any, and the rows below that fit).
int32_t fetchStripe(Driver& driver, uint32_t s, uint32_t firstRow, uint32_t rowCount) {
    EncoderState* state = driver.state;
    const uint32_t P = state->P;
    uint8_t** planes = stripeBufferSlot(state, s, state->topLayer, 0);
    for (uint32_t p = 0; p < P; ++p) {
        planes[p] = static_cast<uint8_t*>(allocArray(rowCount, driver.rowBytes));
        if (!planes[p]) return FLT_ERR_NOMEM;
    }
    // Clears the bits after the last pixel of a plane row.
    const uint32_t spare = 8 * driver.rowBytes - state->width;
    const uint8_t lastMask = uint8_t(0xFFu << spare);
    for (uint32_t k = 0; k < rowCount; ++k) {
        if (P == 1) {
            uint8_t* row = planes[0] + size_t(k) * driver.rowBytes;
            const int32_t r = fetchRow(driver, firstRow + k, row, driver.rowBytes, state->invert != 0);
            if (r != FLT_SUCCESS) return r;
            row[driver.rowBytes - 1] &= lastMask;
        } else {
            const int32_t r = fetchRow(driver, firstRow + k, driver.interleaved, driver.packedBytes, false);
            if (r != FLT_SUCCESS) return r;
            uint8_t* rowPlanes[32];
            for (uint32_t p = 0; p < P; ++p) rowPlanes[p] = planes[p] + size_t(k) * driver.rowBytes;
            const int32_t split = splitPlanes(P, driver.interleaved, driver.packedBytes, rowPlanes, driver.rowBytes, 1);
            if (split != FLT_SUCCESS) return split;
            for (uint32_t p = 0; p < P; ++p) rowPlanes[p][driver.rowBytes - 1] &= lastMask;
        }
    }
    return FLT_SUCCESS;
}

// Reduces full-size stripe s, whose rows from firstRow on are in the planes'
// stripe buffers, into its rows of layer topLayer - 1 in buffer A.
void reduceStripe(Driver& driver, uint32_t s, uint32_t firstRow) {
    EncoderState* state = driver.state;
    const uint64_t fullRows = uint64_t(state->L0) << state->topLayer;
    const uint64_t begin = uint64_t(s) * fullRows;
    uint64_t end = begin + fullRows;
    if (end > state->height) end = state->height;
    const LayerGeometry low = layerGeometry(state, state->topLayer - 1);
    for (uint32_t p = 0; p < state->P; ++p) {
        const uint8_t* buffer = *stripeBufferSlot(state, s, state->topLayer, p);
        auto row = [&](uint64_t y) { return buffer + size_t(y - firstRow) * driver.rowBytes; };
        for (uint64_t y = begin; y < end; y += 2) {
            const uint32_t j = uint32_t(y >> 1);
            LinePairReduction pair;
            pair.currentRow = row(y);
            pair.rowAbove = y >= 1 ? row(y - 1) : driver.zeroRow;
            pair.rowBelow = y + 1 < state->height ? row(y + 1) : pair.currentRow;
            pair.lowRowAbove = j >= 1 ? driver.layerA[p] + size_t(j - 1) * low.bpl : driver.zeroRow;
            pair.outputRow = driver.layerA[p] + size_t(j) * low.bpl;
            pair.width = state->width;
            reduceLinePair(&pair);
        }
    }
}

// The file position of the output, whose buffer is empty; -1 when it cannot be had.
int32_t filePosition(const EncoderState* state) { return krnSeek(state->output->handle, 0, KRN_SEEK_CUR); }

// Puts the layers, coded highest first, lowest first in the file: each layer above 0
// is appended after layer 0 in increasing order, then everything from layer 0 on is
// copied down to where layer D began, and the file ends there. Reads or seeks to
// read that fail give FLT_ERR_READ, writes or seeks to write FLT_ERR_WRITE, and so
// does a file that did not end where the last entity does.
int32_t moveLayers(Driver& driver) {
    EncoderState* state = driver.state;
    const int32_t handle = state->output->handle;
    const int32_t* start = driver.layerStart;
    driver.transfer = static_cast<uint8_t*>(krnAlloc(TRANSFER_SIZE));
    if (!driver.transfer) return FLT_ERR_NOMEM;
    uint8_t* buffer = driver.transfer;

    for (uint32_t k = 0; k < state->D; ++k) {
        int32_t source = start[k + 1];
        int32_t remaining = start[k] - start[k + 1];
        while (remaining > 0) {
            const uint32_t wanted = remaining < int32_t(TRANSFER_SIZE) ? uint32_t(remaining) : TRANSFER_SIZE;
            if (krnSeek(handle, source, KRN_SEEK_SET) != source) return FLT_ERR_READ;
            const int32_t got = krnRead(handle, buffer, wanted);
            if (got != int32_t(wanted)) return FLT_ERR_READ;  // the layer is all in the file
            if (krnSeek(handle, 0, KRN_SEEK_END) < 0) return FLT_ERR_WRITE;
            if (krnWrite(handle, buffer, uint32_t(got)) != got) return FLT_ERR_WRITE;
            source += got;
            remaining -= got;
        }
    }

    // Everything from layer 0 to the end moves down to where layer D began; the
    // count is known, so a read that comes short is a failure, not the end.
    const int32_t end = krnSeek(handle, 0, KRN_SEEK_END);
    if (end < start[0]) return FLT_ERR_READ;
    int32_t source = start[0];
    int32_t target = start[state->D];
    int32_t remaining = end - start[0];
    while (remaining > 0) {
        const uint32_t wanted = remaining < int32_t(TRANSFER_SIZE) ? uint32_t(remaining) : TRANSFER_SIZE;
        if (krnSeek(handle, source, KRN_SEEK_SET) != source) return FLT_ERR_READ;
        if (krnRead(handle, buffer, wanted) != int32_t(wanted)) return FLT_ERR_READ;
        if (krnSeek(handle, target, KRN_SEEK_SET) != target) return FLT_ERR_WRITE;
        if (krnWrite(handle, buffer, wanted) != int32_t(wanted)) return FLT_ERR_WRITE;
        source += int32_t(wanted);
        target += int32_t(wanted);
        remaining -= int32_t(wanted);
    }
    // Nothing of the old order may stay after the last entity. A write of no bytes
    // cannot come short, so whether it ended the file is asked of the file itself.
    if (krnWrite(handle, buffer, 0) != 0) return FLT_ERR_WRITE;
    if (krnSeek(handle, 0, KRN_SEEK_END) != target) return FLT_ERR_WRITE;
    return FLT_SUCCESS;
}

int32_t prepareLayers(Driver& driver) {
    EncoderState* state = driver.state;
    const uint32_t P = state->P;
    const uint32_t t = state->topLayer;
    if (t == 0) return FLT_SUCCESS;
    const LayerGeometry below = layerGeometry(state, t - 1);
    driver.layerA = allocPointers<uint8_t>(P);
    if (!driver.layerA) return FLT_ERR_NOMEM;
    for (uint32_t p = 0; p < P; ++p) {
        driver.layerA[p] = static_cast<uint8_t*>(allocArray(below.height, below.bpl));
        if (!driver.layerA[p]) return FLT_ERR_NOMEM;
    }
    if (t >= 2) {
        driver.layerB = allocPointers<uint8_t>(P);
        if (!driver.layerB) return FLT_ERR_NOMEM;
    }
    driver.layerStart = static_cast<int32_t*>(allocArray(t + 1u, sizeof(int32_t)));
    if (!driver.layerStart) return FLT_ERR_NOMEM;
    driver.zeroRow = static_cast<uint8_t*>(krnAlloc(driver.rowBytes));
    if (!driver.zeroRow) return FLT_ERR_NOMEM;
    std::memset(driver.zeroRow, 0, driver.rowBytes);
    return FLT_SUCCESS;
}

// Derives layer d - 1 from layer d (held whole) for every plane; at the first
// reduction the buffers B are allocated.
int32_t reduceLayer(Driver& driver, uint32_t d) {
    EncoderState* state = driver.state;
    if (d + 1 == state->topLayer) {
        const LayerGeometry target = layerGeometry(state, d - 1);
        for (uint32_t p = 0; p < state->P; ++p) {
            driver.layerB[p] = static_cast<uint8_t*>(allocArray(target.height, target.bpl));
            if (!driver.layerB[p]) return FLT_ERR_NOMEM;
        }
    }
    const LayerGeometry source = layerGeometry(state, d);
    uint8_t** from = holderOf(driver, d);
    uint8_t** to = holderOf(driver, d - 1);
    for (uint32_t p = 0; p < state->P; ++p) {
        const int32_t r = reduceImage(from[p], to[p], source.width, source.height);
        if (r != FLT_SUCCESS) return r;
    }
    return FLT_SUCCESS;
}

// Codes stripe s of layer d for plane p with the rows in place.
int32_t codeStripe(Driver& driver, uint32_t s, uint32_t d, uint32_t p) {
    EncoderState* state = driver.state;
    const uint32_t t = state->topLayer;
    const uint32_t stripeRows = state->L0 << d;
    if (d == t) {
        state->codeRows = *stripeBufferSlot(state, s, t, p);
    } else {
        const LayerGeometry size = layerGeometry(state, d);
        state->codeRows = holderOf(driver, d)[p] + size_t(s) * stripeRows * size.bpl;
    }
    int32_t result;
    if (d == 0) {
        result = encodeStripeLowest(state, s, 0, p);
    } else {
        const LayerGeometry low = layerGeometry(state, d - 1);
        uint8_t** lowHolder = d == t ? driver.layerA : holderOf(driver, d - 1);
        state->lowRows = lowHolder[p] + size_t(s) * (stripeRows >> 1) * low.bpl;
        result = encodeStripeDifferential(state, s, d, p);
    }
    state->codeRows = nullptr;
    state->lowRows = nullptr;
    return result;
}

int32_t runDriver(Driver& driver) {
    EncoderState* state = driver.state;
    const uint32_t P = state->P;
    const uint32_t t = state->topLayer;
    if (!driver.source || !state->coders || !state->atX || !state->output ||
        !state->columnStates)
        return FLT_ERR_INVALID;

    driver.rowBytes = bytesPerRow(state->width);
    driver.packedBytes = driver.rowBytes * P;

    if (!state->stripeBuffers) {
        const uint64_t slots = uint64_t(state->stripeCount) * (t + 1u) * P;
        state->stripeBuffers = static_cast<uint8_t**>(allocArray(slots, sizeof(uint8_t*)));
        if (!state->stripeBuffers) return FLT_ERR_NOMEM;
        for (uint64_t i = 0; i < slots; ++i) state->stripeBuffers[i] = nullptr;
    }
    if (P > 1) {
        driver.interleaved = static_cast<uint8_t*>(krnAlloc(driver.packedBytes));
        if (!driver.interleaved) return FLT_ERR_NOMEM;
    }
    int32_t result = prepareLayers(driver);
    if (result != FLT_SUCCESS) return result;

    // Full-size rows per stripe.
    const uint64_t fullRows = uint64_t(state->L0) << t;
    for (uint32_t d = t + 1; d-- > 0;) {
        if (t >= 2 && d > 0 && d < t) {
            result = reduceLayer(driver, d);
            if (result != FLT_SUCCESS) return result;
        }
        const bool coded = d <= state->D;
        if (!coded && d < t) continue;  // only reduced
        if (coded && t >= 1) {
            driver.layerStart[d] = filePosition(state);
            if (driver.layerStart[d] < 0) return FLT_ERR_WRITE;
        }
        for (uint32_t s = 0; s < state->stripeCount; ++s) {
            uint32_t firstRow = 0;
            if (d == t) {
                const uint64_t begin = uint64_t(s) * fullRows;
                firstRow = uint32_t(begin >= 2 ? begin - 2 : 0);
                uint64_t endRow = begin + fullRows + (s == 0 ? 3 : 1);
                if (endRow > state->height) endRow = state->height;
                result = fetchStripe(driver, s, firstRow, uint32_t(endRow - firstRow));
                if (result != FLT_SUCCESS) return result;
                if (t >= 1) reduceStripe(driver, s, firstRow);
            }
            for (uint32_t p = 0; p < P; ++p) {
                if (coded) {
                    result = codeStripe(driver, s, d, p);
                    if (result != FLT_SUCCESS) return result;
                }
                if (d == t) releaseBlock(*stripeBufferSlot(state, s, t, p));
            }
        }
    }
    if (t >= 1 && state->D >= 1) return moveLayers(driver);
    return FLT_SUCCESS;
}

}  // namespace

int32_t encodeImage(EncoderState* state, const RowSource* source) {
    Driver driver{};
    driver.state = state;
    driver.source = source;
    const int32_t result = runDriver(driver);
    releaseDriver(driver);
    releaseEncoderBuffers(state);
    return result;
}
